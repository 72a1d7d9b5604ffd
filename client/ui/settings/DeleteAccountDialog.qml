import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// Deleting the signed-in account: the current password (never empty when sent) and an
// optional reason. A tap outside does not close it; while the deletion runs nothing can be
// changed, and an error keeps it open for another try. Both fields are emptied on close.
Popup {
    id: dialog
    objectName: "corvane-delete-account-dialog"

    // The account face (Home.account).
    property var account: null
    property bool busy: false
    property string errorText: ""
    readonly property var l10n: CorvaneLocalization.l10n

    function submit() {
        if (busy || !account) return
        const secret = password.text.trim()
        if (secret === "") {
            errorText = l10n.enterCurrentPassword
            return
        }
        busy = true
        errorText = ""
        account.deleteAccount(secret, reason.text)
    }

    parent: T.Overlay.overlay
    modal: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: parent ? Math.min(parent.width - 32, 460 + 2 * padding) : 500
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(16, (parent.height - height) / 2) : 0
    padding: 20
    background: Rectangle { color: Theme.surface; radius: 24; border.color: Theme.borderColor }
    onClosed: {
        password.clear()
        reason.clear()
        busy = false
        errorText = ""
    }

    Connections {
        target: dialog.account
        ignoreUnknownSignals: true
        function onDeleteFinished(error) {
            if (!dialog.opened || !dialog.busy) return
            dialog.busy = false
            if (error === "") dialog.close()
            else dialog.errorText = error
        }
    }

    contentItem: ColumnLayout {
        // The overlay is outside the root view's mirroring.
        LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: l10n.deleteAccountUi
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.titleLarge
            color: Theme.bodyText
        }
        Text {
            Layout.fillWidth: true
            text: l10n.thisPermanentlyDeletesYourCorvanevpnAccount
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.mutedText
        }
        Text {
            Layout.fillWidth: true
            text: l10n.currentPassword
            textFormat: Text.PlainText
            font: Theme.labelMedium
            color: Theme.mutedText
        }
        SettingsField {
            id: password
            objectName: "corvane-delete-account-password"
            Layout.fillWidth: true
            enabled: !dialog.busy
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
            onAccepted: dialog.submit()
        }
        Text {
            Layout.fillWidth: true
            text: l10n.reasonOptional
            textFormat: Text.PlainText
            font: Theme.labelMedium
            color: Theme.mutedText
        }
        TextArea {
            id: reason
            objectName: "corvane-delete-account-reason"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(64, Math.min(contentHeight + topPadding + bottomPadding, 84))
            enabled: !dialog.busy
            wrapMode: TextEdit.Wrap
            font: Theme.bodyMedium
            color: Theme.bodyText
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                radius: 12
                color: Theme.fieldFill
                border.width: reason.activeFocus ? 1.5 : 1
                border.color: reason.activeFocus ? Theme.primary : Theme.fieldOutline
            }
        }
        Text {
            objectName: "corvane-delete-account-error"
            Layout.fillWidth: true
            visible: dialog.errorText !== ""
            text: dialog.errorText
            textFormat: Text.PlainText
            // The backend's text follows the page's direction, whatever its own.
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 13, weight: Font.Bold })
            color: Theme.red
        }
        Flow {
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            PillButton {
                objectName: "corvane-delete-account-confirm"
                enabled: !dialog.busy
                filled: true
                danger: true
                glyph: "delete_forever"
                busy: dialog.busy
                text: dialog.busy ? l10n.deleting : l10n.deleteAccount
                onClicked: dialog.submit()
            }
            PillButton {
                objectName: "corvane-delete-account-cancel"
                enabled: !dialog.busy
                text: l10n.cancel
                onClicked: dialog.close()
            }
        }
    }
}
