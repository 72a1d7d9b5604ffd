import QtQuick
import Corvane.Views

// A compact choice chip: icon and label, primary and extra bold when selected.
Rectangle {
    id: chip

    property bool selected: false
    property string label
    property string iconName
    signal tapped()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    radius: 17
    color: selected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.mutedSurface
    border.width: 1
    border.color: selected ? Theme.withAlpha(Theme.primary, 0.4) : Theme.borderColor

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        layoutDirection: chip.LayoutMirroring.enabled ? Qt.RightToLeft : Qt.LeftToRight
        Icon {
            name: chip.iconName; variant: "rounded"; size: 12
            anchors.verticalCenter: parent.verticalCenter
            color: chip.selected ? Theme.primary : Theme.mutedText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: chip.selected ? Font.ExtraBold : Font.DemiBold
            color: chip.selected ? Theme.primary : Theme.mutedText
        }
    }
    TapHandler { onTapped: chip.tapped() }
}
