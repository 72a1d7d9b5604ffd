import QtQuick
import QtQuick.Layouts
import Corvane.Views
import "HelpLook.js" as Look

// A category with its article count; tapping it picks or drops the category.
Panel {
    id: card

    property var category: ({})
    property int articleCount: 0
    property bool selected: false
    signal tapped()

    readonly property color tint: Look.helpColor(category.icon)
    insets: 12
    radius: 18

    RowLayout {
        spacing: 10
        Rectangle {
            width: 30; height: 30; radius: 9
            color: Theme.withAlpha(card.tint, 0.12)
            Icon { anchors.centerIn: parent; name: Look.helpIcon(card.category.icon); variant: "rounded"; size: 17; color: card.tint }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: card.category.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.ExtraBold
                color: Theme.bodyText
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: card.objectName + "-count"
                Layout.fillWidth: true
                text: CorvaneLocalization.l10n.format("articles", [String(card.articleCount)])
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: Theme.mutedText
                horizontalAlignment: Text.AlignLeft
            }
        }
        Icon {
            visible: card.selected
            name: "check_circle"; variant: "rounded"; size: 16; color: card.tint
        }
    }
    TapHandler { onTapped: card.tapped() }
}
