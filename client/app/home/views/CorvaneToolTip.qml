import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's tooltip, for an item that shows one: declared inside it with `shown` and `text`.
// Dark ink on a light chip in the dark theme and the reverse in the light one, like the
// notices.
ToolTip {
    id: tip

    property bool shown: false

    visible: shown && text !== ""
    delay: 500
    padding: 8
    leftPadding: 10
    rightPadding: 10
    font: Theme.bodySmall
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: Theme.dark ? "#0F172A" : "white"
    }
    background: Rectangle {
        radius: 8
        color: Theme.dark ? "#E2E8F0" : "#0F172A"
    }
}
