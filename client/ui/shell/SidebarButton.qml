import QtQuick
import Corvane.Views

// One destination of the sidebar: its icon on a rounded tap target, tinted while selected,
// outlined while it has keyboard focus.
Item {
    id: button

    property string nav
    property string icon
    property string iconVariant: "rounded"
    property string label
    property bool selected: false
    readonly property bool focused: activeFocus

    signal tapped()

    objectName: "corvane-nav-" + nav
    implicitHeight: 46
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: tapped()
    Keys.onReturnPressed: tapped()
    Keys.onEnterPressed: tapped()
    Keys.onSpacePressed: tapped()

    Rectangle {
        objectName: "corvane-nav-" + button.nav + "-background"
        anchors.fill: parent
        radius: 16
        color: button.selected ? Theme.withAlpha(Theme.primary, 0.10) : "transparent"
        border.width: button.focused ? 3 : (button.selected ? 1 : 0)
        border.color: button.focused ? Theme.primary : Theme.withAlpha(Theme.primary, 0.16)
    }

    Icon {
        objectName: "corvane-nav-" + button.nav + "-icon"
        anchors.centerIn: parent
        name: button.icon
        variant: button.iconVariant
        size: 20
        color: button.selected ? Theme.primary : Theme.mutedText
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }

    CorvaneToolTip { shown: pointer.containsMouse; text: button.label; delay: 500 }
}
