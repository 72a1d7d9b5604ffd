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
    onShownChanged: if (shown) Qt.callLater(() => { if (host.shown) emphasised.forceActiveFocus() })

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

    FocusScope {
        id: panel
        objectName: "corvane-dialog-panel"
        width: Math.min(host.width - 32, 440)
        height: column.implicitHeight + 48
        anchors.centerIn: parent
        Keys.onEscapePressed: host.answer("")

        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Theme.surface
            border.color: Theme.borderColor
        }
        // Taps on the panel stay on it.
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12
            Text {
                objectName: "corvane-dialog-title"
                width: parent.width
                text: host.quit ? host.l10n.quitCorvanevpn : host.l10n.protocolUnavailable
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font: Theme.titleLarge
                color: Theme.bodyText
            }
            Text {
                objectName: "corvane-dialog-body"
                width: parent.width
                text: host.quit ? host.l10n.quittingWillDisconnectYourVpn
                                : host.l10n.thisProtocolIsNotAvailableFor
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font: Theme.bodyMedium
                color: Theme.mutedText
            }
            Item { width: 1; height: 4 }
            // The buttons at the end edge, the emphasised one last.
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                CorvaneButton {
                    id: emphasised
                    objectName: host.quit ? "corvane-dialog-disconnect-and-quit" : "corvane-dialog-use-auto"
                    filled: true
                    focus: true
                    text: host.quit ? host.l10n.disconnectAndQuit : host.l10n.useAuto
                    onClicked: host.answer(host.quit ? "disconnectAndQuit" : "useAuto")
                }
                CorvaneButton {
                    objectName: "corvane-dialog-choose-another"
                    visible: !host.quit && !!host.dialog.offerChooseAnother
                    text: host.l10n.chooseAnother
                    onClicked: host.answer("chooseProtocol")
                }
                CorvaneButton {
                    objectName: host.quit ? "corvane-dialog-keep-open" : "corvane-dialog-cancel"
                    text: host.quit ? host.l10n.keepCorvanevpnOpen : host.l10n.cancel
                    onClicked: host.answer("")
                }
            }
        }
    }
}
