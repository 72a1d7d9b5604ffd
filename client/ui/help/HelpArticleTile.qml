import QtQuick
import QtQuick.Layouts
import Corvane.Views
import "HelpLook.js" as Look

// An article in a list: its category's icon, the title and summary, and a chevron.
Item {
    id: tile

    property var article: ({})
    // Empty map: no category.
    property var category: ({})
    signal tapped()

    readonly property string iconName: category.icon !== undefined ? category.icon : "help"
    implicitHeight: row.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: hover.hovered ? Theme.mutedSurface : "transparent"
    }
    RowLayout {
        id: row
        x: 6
        width: parent.width - 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Rectangle {
            width: 30; height: 30; radius: 9
            color: Theme.withAlpha(Look.helpColor(tile.iconName), 0.12)
            Icon { anchors.centerIn: parent; name: Look.helpIcon(tile.iconName); variant: "rounded"; size: 17; color: Look.helpColor(tile.iconName) }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            HelpText {
                Layout.fillWidth: true
                text: tile.article.title || ""
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.ExtraBold
            }
            HelpText {
                Layout.fillWidth: true
                visible: (tile.article.summary || "") !== ""
                text: tile.article.summary || ""
                muted: true
                font: Theme.bodySmall
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Icon { name: tile.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"; variant: "rounded"; size: 20; color: Theme.mutedText }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: tile.tapped() }
}
