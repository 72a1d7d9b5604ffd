import QtQuick
import QtQuick.Layouts
import Corvane.Views

// One figure of the speed-test result: its label over its value, the icon at the end.
Item {
    id: card

    property string label
    property string value
    property string icon
    property color color: Theme.primary
    property bool compact: false

    Panel {
        anchors.fill: parent
        radius: 16
        insets: card.compact ? 10 : 14

        Item {
            height: parent ? parent.height : 0

            RowLayout {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: card.compact ? 2 : 6

                    Text {
                        objectName: "label"
                        Layout.fillWidth: true
                        text: card.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.labelSmall.family
                        font.weight: Theme.labelSmall.weight
                        font.pixelSize: card.compact ? 10 : Theme.labelSmall.pixelSize
                        font.letterSpacing: 0.8
                        color: Theme.mutedText
                    }
                    Text {
                        objectName: "value"
                        Layout.fillWidth: true
                        text: card.value
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        // The placeholder dash has no direction of its own: align it to the
                        // reading start explicitly, which the page's mirroring turns around.
                        horizontalAlignment: Text.AlignLeft
                        font: card.compact ? Theme.bodySmall : Theme.titleMedium
                        color: Theme.bodyText
                    }
                }

                Icon {
                    name: card.icon
                    size: card.compact ? 16 : 18
                    color: card.color
                }
            }
        }
    }
}
