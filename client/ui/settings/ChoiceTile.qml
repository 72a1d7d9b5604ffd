import QtQuick
import QtQuick.Layouts
import Corvane.Views

// One choice of the compatibility sheet: title, optional subtitle, and a check when selected.
Rectangle {
    id: tile

    property string title
    property string subtitle
    property bool selected
    signal tapped()

    readonly property color teal: "#0F8B7F"

    implicitHeight: layout.implicitHeight + 20
    radius: 12
    color: selected ? Theme.withAlpha(teal, Theme.dark ? 0.12 : 0.07)
         : hover.hovered ? Theme.withAlpha(teal, Theme.dark ? 0.08 : 0.05) : "transparent"

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: tile.title
                textFormat: Text.PlainText
                // Follows the page's direction, whatever the text's own (a backend label).
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.Bold })
                color: Theme.bodyText
            }
            Text {
                Layout.fillWidth: true
                visible: tile.subtitle !== ""
                text: tile.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }
        Icon {
            name: tile.selected ? "check_circle" : "radio_button_unchecked"
            size: 20
            color: tile.selected ? tile.teal : Theme.mutedText
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: tile.tapped() }
}
