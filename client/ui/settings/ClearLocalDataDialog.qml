import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// Asks before the local reset. Cancel, a tap outside or Escape declines; only the red button
// confirms.
Popup {
    id: dialog
    objectName: "corvane-clear-local-data-dialog"

    readonly property var l10n: CorvaneLocalization.l10n
    signal confirmed()

    parent: T.Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width - 32, 460 + 2 * padding) : 500
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(16, (parent.height - height) / 2) : 0
    padding: 20
    background: Rectangle { color: Theme.surface; radius: 24; border.color: Theme.borderColor }

    contentItem: ColumnLayout {
        // The overlay is outside the root view's mirroring.
        LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: l10n.clearLocalAppDataUi
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.titleLarge
            color: Theme.bodyText
        }
        Text {
            Layout.fillWidth: true
            text: l10n.thisClearsLocalCorvanevpnDataOn
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.mutedText
        }
        Flow {
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            PillButton {
                objectName: "corvane-clear-local-data-confirm"
                filled: true
                danger: true
                glyph: "delete_sweep"
                text: l10n.clearLocalData
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
            PillButton {
                objectName: "corvane-clear-local-data-cancel"
                text: l10n.cancel
                onClicked: dialog.close()
            }
        }
    }
}
