import QtQuick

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
    onShownChanged: if (shown && !item) setSource("CorvaneToolTipPopup.qml", { holder: holder })
}
