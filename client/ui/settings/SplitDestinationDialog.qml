import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// The destination dialog: type an address, a range or a host name, review what it stands for,
// then confirm. Any edit of the field goes back to the review step.
Popup {
    id: dialog
    objectName: "corvane-split-destination-dialog"

    property var session: null
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool adding: !!session && session.editingIndex < 0
    readonly property bool reviewed: !!session && session.reviewedRule.label !== undefined

    parent: T.Overlay.overlay
    visible: !!session && session.editorOpen
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: parent ? Math.min(parent.width - 32, 450) : 450
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 20
    background: Rectangle { color: Theme.surface; radius: 24; border.color: Theme.borderColor }
    onClosed: if (session && session.editorOpen) session.closeEditor()

    contentItem: ColumnLayout {
        // The overlay is outside the root view's mirroring.
        LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: dialog.adding ? l10n.addDestination : l10n.editSplitDestination
            textFormat: Text.PlainText
            font: Theme.titleLarge
            color: Theme.bodyText
        }
        Text {
            text: l10n.ipv4CidrOrHostname
            textFormat: Text.PlainText
            font: Theme.labelMedium
            color: Theme.mutedText
        }
        SettingsField {
            id: field
            objectName: "corvane-split-destination-field"
            Layout.fillWidth: true
            enabled: !!dialog.session && !dialog.session.busy
            placeholderText: l10n.label19202024Or
            maximumLength: 254
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            horizontalAlignment: TextInput.AlignLeft
            LayoutMirroring.enabled: false
            text: dialog.session ? dialog.session.input : ""
            onTextEdited: dialog.session.setInput(text)
            onAccepted: if (!dialog.reviewed) dialog.session.review()
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: !!dialog.session && dialog.session.busy
            indeterminate: true
        }
        Text {
            objectName: "corvane-split-reviewed-routes"
            Layout.fillWidth: true
            visible: dialog.reviewed
            text: dialog.reviewed ? dialog.session.reviewedRule.routes.join(", ") : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WrapAnywhere
            font: Theme.bodyMedium
            color: Theme.bodyText
        }
        Text {
            Layout.fillWidth: true
            visible: dialog.reviewed && dialog.session.reviewedRule.hostName
            text: l10n.allTrafficToTheseIpsBypasses
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.amber
        }
        Text {
            objectName: "corvane-split-destination-error"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.session ? dialog.session.editorError : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.red
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            PillButton {
                objectName: "corvane-split-destination-cancel"
                text: l10n.cancel
                onClicked: dialog.session.closeEditor()
            }
            PillButton {
                objectName: "corvane-split-destination-primary"
                enabled: !!dialog.session && !dialog.session.busy
                filled: true
                text: !dialog.reviewed ? l10n.reviewDestination
                      : dialog.adding ? l10n.addDestination : l10n.updateSplitDestination
                onClicked: dialog.reviewed ? dialog.session.confirm() : dialog.session.review()
            }
        }
    }
}
