import QtQuick
import Corvane.Views
import Corvane.Home

// The controller's questions (`Home.dialog`), one at a time over the whole window: the quit
// confirmation and what to do when the chosen protocol is not offered at the location. Every
// way out answers through `Home.answerDialog`; Escape and a tap beside the panel answer
// nothing, which the controller reads as no.
Item {
    id: host

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var dialog: Home.dialog || ({})
    readonly property string kind: dialog.kind || ""
    readonly property bool quit: kind === "quit"
    readonly property bool shown: quit || kind === "unavailableProtocol"

    function answer(value) { Home.answerDialog(value) }

    objectName: "corvane-dialog"
    visible: shown
    z: 40
    // The panel is built on the first question and kept: at start it is out of sight.
    onShownChanged: {
        if (!shown) return
        if (!panelLoader.item) panelLoader.setSource("HomeDialogPanel.qml", { host: host })
        Qt.callLater(() => { if (host.shown) panelLoader.item.focusEmphasised() })
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
        onClicked: host.answer("")
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    Loader {
        id: panelLoader
        anchors.fill: parent
    }
}
