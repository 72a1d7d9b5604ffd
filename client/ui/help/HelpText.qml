import QtQuick
import Corvane.Views

// Body text of the help screens: plain, wrapping, aligned to the reading start.
Text {
    property bool muted: false

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: muted ? Theme.mutedText : Theme.bodyText
    horizontalAlignment: Text.AlignLeft
}
