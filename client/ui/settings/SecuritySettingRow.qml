import QtQuick
import QtQuick.Layouts
import Corvane.Views

// A card with an icon tile, a title, a subtitle and a switch; only the switch reacts.
Item {
    id: row

    property string icon
    property string title
    property string subtitle
    property bool value
    property bool compact: false
    property string switchName
    signal changed(bool value)

    implicitHeight: card.implicitHeight + (compact ? 4 : 6)

    Rectangle {
        id: card
        width: row.width
        implicitHeight: layout.implicitHeight + 20
        radius: row.compact ? 12 : 14
        color: Theme.withAlpha(Theme.mutedSurface, 0.4)

        RowLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 10
            spacing: row.compact ? 8 : 12
            SettingsLeadingIcon { icon: row.icon; compact: row.compact }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.titleSmall
                    color: Theme.bodyText
                }
                Text {
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    elide: row.compact ? Text.ElideRight : Text.ElideNone
                    maximumLineCount: row.compact ? 2 : 1000
                    font: Theme.bodySmall
                    color: Theme.mutedText
                }
            }
            SavedSwitch {
                objectName: row.switchName
                scale: row.compact ? 0.82 : 1
                // Shrunk towards the card's end, where the other rows' controls end.
                transformOrigin: row.LayoutMirroring.enabled ? Item.Left : Item.Right
                value: row.value
                onChanged: (wanted) => row.changed(wanted)
            }
        }
    }
}
