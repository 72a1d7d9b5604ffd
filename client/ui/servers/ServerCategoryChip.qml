import QtQuick
import Corvane.Views

// A pill-shaped category label; the chosen one is bold in the accent colour.
Rectangle {
    id: chip

    property string label
    property bool selected: false
    property bool dense: false

    readonly property color accent: "#0F8B7F"

    signal tapped()

    implicitWidth: text.implicitWidth + 2 * (dense ? 10 : 12)
    implicitHeight: text.implicitHeight + 2 * (dense ? 5 : 7)
    radius: height / 2
    color: selected ? Theme.withAlpha(accent, 0.12) : Theme.mutedSurface
    border.width: 1
    border.color: selected ? Theme.withAlpha(accent, 0.22) : Theme.borderColor

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.withAlpha(chip.accent, 0.08)
        visible: mouse.containsMouse
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: chip.dense ? 12 : 13
        font.weight: chip.selected ? Font.Bold : Font.Medium
        color: chip.selected ? chip.accent : Theme.mutedText
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
}
