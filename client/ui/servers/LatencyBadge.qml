import QtQuick
import Corvane.Views

// The measured echo time of a server ("42ms"), or the probe's state while none is known,
// tinted by how quick the reply was.
Rectangle {
    id: badge

    property int latencyMs: -1
    property alias text: label.text

    readonly property color tone: latencyMs < 0 ? Theme.mutedText
                                : latencyMs < 120 ? Theme.green
                                : latencyMs < 250 ? Theme.amber : Theme.red

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.withAlpha(tone, 0.12)

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font: Theme.labelSmall
        color: badge.latencyMs < 0 ? Theme.mutedText : Qt.darker(badge.tone, Theme.dark ? 0.8 : 1.25)
    }
}
