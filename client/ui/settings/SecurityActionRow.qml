import QtQuick
import QtQuick.Layouts
import Corvane.Views

// A tappable card that opens another view.
Rectangle {
    id: row

    property string icon
    property string title
    property string subtitle
    signal tapped()

    implicitHeight: layout.implicitHeight + 20
    radius: 12
    color: Theme.withAlpha(Theme.mutedSurface, 0.4)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        SettingsLeadingIcon { icon: row.icon; compact: true }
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
                elide: Text.ElideRight
                maximumLineCount: 2
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }
        Icon {
            // The chevron points to the end edge in either direction.
            name: Qt.application.layoutDirection === Qt.RightToLeft || row.LayoutMirroring.enabled
                  ? "chevron_left" : "chevron_right"
            variant: "rounded"
            size: 16
            color: Theme.mutedText
        }
    }
    TapHandler { onTapped: row.tapped() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
