import QtQuick
import Corvane.Views

// The desktop navigation: the brand mark, one button per destination, and the character
// picture at the foot, in a 72-wide column with a border towards the content.
Item {
    id: sidebar

    property int current: 0
    signal select(int nav)

    readonly property var l10n: CorvaneLocalization.l10n

    objectName: "corvane-sidebar"
    implicitWidth: 72

    Rectangle {
        anchors.fill: parent
        color: Theme.withAlpha(Theme.surface, Theme.dark ? 0.72 : 0.80)
    }
    Rectangle {
        objectName: "corvane-sidebar-border"
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.borderColor
    }

    Item {
        id: header
        width: parent.width
        height: 58
        CorvaneBrandMark {
            id: mark
            objectName: "corvane-sidebar-mark"
            anchors.centerIn: parent
            size: 34
            radius: 12
            background: Theme.surface
            borderWidth: 1
            borderColor: Theme.withAlpha(Theme.primary, 0.16)
            shadows: [{ color: Theme.withAlpha(Theme.primary, 0.22), offsetY: 4, blur: 12 }]
            HoverHandler { id: markHover }
            CorvaneToolTip { shown: markHover.hovered; text: "CorvaneVPN" }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.borderColor
        }
    }

    Column {
        objectName: "corvane-sidebar-items"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        spacing: 2
        Repeater {
            model: NavItems.items
            SidebarButton {
                required property var modelData
                width: parent.width
                nav: NavItems.name(modelData.nav)
                icon: modelData.icon
                iconVariant: modelData.variant
                label: sidebar.l10n[modelData.label]
                selected: modelData.nav === sidebar.current
                onTapped: sidebar.select(modelData.nav)
            }
        }
    }

    Image {
        objectName: "corvane-sidebar-character"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 16
        height: 62
        visible: sidebar.height > 58 + 4 * 48 + 80
        source: "qrc:/qt/qml/Corvane/Shell/assets/corvane_character.svg"
        sourceSize.height: 124
        fillMode: Image.PreserveAspectFit
        Accessible.role: Accessible.Graphic
        Accessible.name: sidebar.l10n.corvaneCharacter
    }
}
