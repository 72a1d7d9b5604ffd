import QtQuick
import QtQuick.Layouts
import Corvane.Views

// A theme choice: raised on the surface when selected, flat and muted otherwise.
Rectangle {
    id: chip

    property string label
    property string icon
    property bool selected
    signal tapped()

    implicitWidth: layout.implicitWidth + 24
    implicitHeight: layout.implicitHeight + 16
    radius: 12
    color: selected ? Theme.surface : Theme.mutedSurface
    border.width: selected ? 1 : 0
    border.color: Theme.borderColor

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.withAlpha("#0F766E", 0.08)
        visible: hover.hovered
    }
    RowLayout {
        id: layout
        anchors.centerIn: parent
        spacing: 6
        Icon {
            name: chip.icon
            variant: "rounded"
            size: 16
            color: chip.selected ? Theme.bodyText : Theme.mutedText
        }
        Text {
            text: chip.label
            textFormat: Text.PlainText
            font: Theme.labelLarge
            color: chip.selected ? Theme.bodyText : Theme.mutedText
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: chip.tapped() }
}
