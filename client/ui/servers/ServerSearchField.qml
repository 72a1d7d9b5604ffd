import QtQuick

// The location list's search field, drawn from plain items so the dashboard reads no controls
// library: the text inside the padding (cut at its edges as it scrolls), the placeholder
// while empty, and the `background` item under both, filling the field.
FocusScope {
    id: field

    property alias text: input.text
    property alias font: input.font
    property alias color: input.color
    property alias horizontalAlignment: input.horizontalAlignment
    property alias verticalAlignment: input.verticalAlignment
    property alias cursorVisible: input.cursorVisible
    property alias length: input.length
    property alias cursorPosition: input.cursorPosition
    readonly property alias selectedText: input.selectedText
    property string placeholderText
    property color placeholderTextColor
    property Item background
    property real padding: 6
    property real leftPadding: padding + 4
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding

    signal textEdited()

    function select(start, end) { input.select(start, end) }
    function selectAll() { input.selectAll() }
    function clear() { input.clear() }

    implicitWidth: Math.max(input.contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(input.implicitHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    activeFocusOnTab: true

    onBackgroundChanged: if (background) {
        background.parent = field
        background.z = -1
        background.anchors.fill = field
    }

    // A press on the padding focuses the field as a press on its text does.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => {
            input.forceActiveFocus(Qt.MouseFocusReason)
            input.cursorPosition = input.positionAt(mouse.x - input.x, mouse.y - input.y)
        }
    }

    Text {
        id: placeholder
        objectName: "corvane-search-placeholder"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.placeholderText
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        horizontalAlignment: field.horizontalAlignment
        verticalAlignment: field.verticalAlignment
        visible: !input.length && !input.preeditText
                 && (!input.activeFocus || field.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
    }

    TextInput {
        id: input
        objectName: "corvane-search-input"
        focus: true
        // Assistive technology reads the placeholder as the toolkit's field gave it.
        Accessible.description: field.placeholderText
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        clip: true
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        selectionColor: "#0066ff"
        selectedTextColor: "#090909"
        onTextEdited: field.textEdited()
    }
}
