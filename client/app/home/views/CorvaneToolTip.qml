import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's tooltip, for an item that shows one: declared inside it with `shown` and `text`.
// Dark ink on a light chip in the dark theme and the reverse in the light one, like the
// notices. The tip itself is built on the first hover: most are never shown, and each costs
// a popup with its own items at start. The holder stays hidden, so positioners and layouts
// skip it.
Loader {
    id: holder

    property bool shown: false
    property string text
    property int delay: 500
    // The item the tip points at: the one it is declared in.
    readonly property Item target: parent

    visible: false
    active: false
    onShownChanged: if (shown) active = true

    sourceComponent: ToolTip {
        id: tip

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
}
