import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The instruction card of the setup walkthrough: what to do now, what is awaited, or why the
// last request failed.
Rectangle {
    id: card

    property string icon
    property string title
    property string body
    property bool highlighted: false
    property bool isError: false
    property color errorColour: Theme.red
    property color errorContainer: Theme.red
    readonly property color accent: isError ? errorColour : "#2DD4BF"

    implicitHeight: content.implicitHeight + 32
    radius: 15
    color: isError ? errorContainer : Theme.withAlpha(Qt.color("#0F766E"), highlighted ? 0.16 : 0.08)
    border.width: 1
    border.color: Theme.withAlpha(accent, 0.34)

    RowLayout {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            name: card.icon
            variant: "outlined"
            size: 24
            color: card.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: card.objectName + "-title"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.bodyText
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: card.objectName + "-body"
                Layout.fillWidth: true
                text: card.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: card.isError ? Theme.bodyText : Theme.mutedText
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
