import QtQuick
import QtQuick.Layouts
import Corvane.Views

// One numbered remedy: the number in a tinted disc, then the text, whose links (if any) are
// in the primary colour and react to a tap.
RowLayout {
    id: step

    property int number: 1
    // Rich text built from escaped catalogue texts, links as <a href="...">.
    property string content
    signal linkActivated(string link)

    spacing: 12

    Rectangle {
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 26
        Layout.preferredHeight: 26
        radius: 13
        color: Theme.withAlpha(Theme.primary, 0.12)
        Text {
            anchors.centerIn: parent
            text: step.number
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
            color: Theme.primary
        }
    }
    Text {
        objectName: "text"
        Layout.fillWidth: true
        text: step.content
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        lineHeight: 1.45
        font.family: Theme.fontFamily
        font.pixelSize: 15
        color: Theme.withAlpha(Theme.bodyText, 0.86)
        linkColor: Theme.primary
        onLinkActivated: (link) => step.linkActivated(link)
        HoverHandler {
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
