import QtQuick
import Corvane.Views

// The square tile before a row's text.
Rectangle {
    property string icon
    property bool compact: true

    implicitWidth: compact ? 30 : 36
    implicitHeight: implicitWidth
    radius: compact ? 10 : 12
    color: Theme.mutedSurface

    Icon {
        anchors.centerIn: parent
        name: parent.icon
        variant: "rounded"
        size: parent.compact ? 16 : 18
        color: Theme.mutedText
    }
}
