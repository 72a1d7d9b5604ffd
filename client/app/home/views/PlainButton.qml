import QtQuick
import Corvane.Views

// A push button drawn from plain items, so a page showing one reads no controls library. It
// draws the toolkit's basic button (a grey face, or only its text when `flat` until pressed)
// unless the page gives its own `contentItem` and `background`; the content is laid inside
// the padding and the background fills the button. A tap, Space, Enter or Return clicks it.
Item {
    id: control

    property string text
    property font font
    property bool flat: false
    // The basic text's colour while pressed (and on an unflat button).
    property color downTextColor: "#26282a"
    property real padding: 6
    property real horizontalPadding: padding + 2
    property real verticalPadding: padding
    property real leftPadding: horizontalPadding
    property real rightPadding: horizontalPadding
    property real topPadding: verticalPadding
    property real bottomPadding: verticalPadding
    readonly property real availableWidth: Math.max(0, width - leftPadding - rightPadding)
    readonly property real availableHeight: Math.max(0, height - topPadding - bottomPadding)
    readonly property bool pressed: pointer.pressed || keyDown
    readonly property bool down: pressed
    readonly property bool hovered: pointer.containsMouse
    readonly property bool mirrored: LayoutMirroring.enabled
    // Focus from the keyboard only: a tap focuses the button without the outline.
    readonly property bool visualFocus: activeFocus && !pointerFocus

    property Item contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.flat && !control.down ? (control.visualFocus ? "#0066ff" : "#26282a")
                                             : control.downTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    property Item background: Rectangle {
        implicitWidth: 100
        implicitHeight: 40
        visible: !control.flat || control.down
        // The toolkit's button face, and halfway to its mid grey while pressed.
        color: control.down ? "#cfcfcf" : "#e0e0e0"
        border.color: "#0066ff"
        border.width: control.visualFocus ? 2 : 0
    }

    property bool keyDown: false
    property bool pointerFocus: false

    signal clicked()

    implicitWidth: Math.max(background ? background.implicitWidth : 0,
                            (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0,
                             (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding)
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { pointerFocus = false; keyDown = false }

    // The items laid out last; one the page replaced is taken off the button, so the
    // default face never draws under the page's own.
    property Item placedContent: null
    property Item placedBackground: null

    function place() {
        if (placedBackground && placedBackground !== background)
            placedBackground.parent = null
        if (placedContent && placedContent !== contentItem)
            placedContent.parent = null
        placedBackground = background
        placedContent = contentItem
        if (background) {
            background.parent = control
            background.z = -1
            background.anchors.fill = control
        }
        if (contentItem) {
            contentItem.parent = control
            contentItem.x = Qt.binding(() => control.leftPadding)
            contentItem.y = Qt.binding(() => control.topPadding)
            contentItem.width = Qt.binding(() => control.availableWidth)
            contentItem.height = Qt.binding(() => control.availableHeight)
        }
    }
    onContentItemChanged: place()
    onBackgroundChanged: place()
    Component.onCompleted: place()

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (!event.isAutoRepeat)
                keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!event.isAutoRepeat && keyDown) {
                keyDown = false
                clicked()
            }
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: Qt.styleHints.useHoverEffects
        onPressed: {
            if (!control.activeFocus) {
                control.pointerFocus = true
                control.forceActiveFocus(Qt.MouseFocusReason)
            }
        }
        onClicked: control.clicked()
    }
}
