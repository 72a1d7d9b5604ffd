import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The tip a CorvaneToolTip builds on its first hover, in a file of its own so that the
// controls library is read only then.
ToolTip {
    id: tip

    required property CorvaneToolTip holder

    parent: holder.target
    text: holder.text
    delay: holder.delay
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
    // Bound once built, so the delay set above already holds for the first showing.
    Component.onCompleted: visible = Qt.binding(() => holder.shown && holder.text !== "")
}
