import QtQuick

// A pill as wide as its label.
Rectangle {
    id: badge

    property string label
    property color background: Theme.mutedSurface
    property color foreground: Theme.mutedText

    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 12
    radius: height / 2
    color: background

    Text {
        id: text
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        font: Theme.labelSmall
        color: badge.foreground
    }
}
