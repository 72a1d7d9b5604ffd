import QtQuick
import Corvane.Views

// The panel of a HomeDialog's question, centred over the host's area: its title, its text and
// its answers, the emphasised one last. Built on the first question, in a file of its own so
// that the buttons' controls library is read only then.
Item {
    required property HomeDialog host

    function focusEmphasised() { emphasised.forceActiveFocus() }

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
