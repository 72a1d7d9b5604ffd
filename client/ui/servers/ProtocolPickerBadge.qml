import QtQuick
import Corvane.Views

// A small pill on a protocol row: recommended, fastest (highlighted) or a rank.
Rectangle {
    id: badge

    property string label
    property bool highlight: false
    property ProtocolPickerColors colors: ProtocolPickerColors {}

    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 4
    radius: 20
    color: highlight ? colors.fastestFill : colors.badgeFill

    Text {
        id: text
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: Font.Bold
        color: badge.highlight ? badge.colors.fastestText : badge.colors.badgeText
    }
}
