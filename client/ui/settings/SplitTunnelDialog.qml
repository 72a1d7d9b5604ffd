import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// The split-tunnel list over the controller's open editor: the saved destinations with edit
// and remove, add, the notes, and cancel or save. Shown while an editor is open.
Popup {
    id: dialog
    objectName: "corvane-split-tunnel-dialog"

    property var session: null
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool saving: !!session && session.saving

    parent: T.Overlay.overlay
    visible: !!session
    modal: true
    closePolicy: saving ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: parent ? Math.min(parent.width - 32, 450) : 450
    height: parent ? Math.min(parent.height - 32, content.implicitHeight + 40) : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 20
    background: Rectangle { color: Theme.surface; radius: 24; border.color: Theme.borderColor }
    onClosed: if (session && !session.saving) session.cancel()

    contentItem: Flickable {
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: content
            // The overlay is outside the root view's mirroring.
            LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: parent.width
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: l10n.splitTunneling
                textFormat: Text.PlainText
                font: Theme.titleLarge
                color: Theme.bodyText
            }
            Text {
                Layout.fillWidth: true
                text: l10n.listedDestinationsUseYourRegularInternet
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.mutedText
            }
            Text {
                Layout.fillWidth: true
                text: l10n.savedSplitDestinations
                textFormat: Text.PlainText
                font: Theme.titleSmall
                color: Theme.bodyText
            }
            Text {
                objectName: "corvane-split-empty"
                Layout.fillWidth: true
                visible: !!dialog.session && dialog.session.rules.length === 0
                text: l10n.noSavedSplitDestinations
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedText
            }
            Repeater {
                model: dialog.session ? dialog.session.rules : []
                RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "corvane-split-rule-" + index
                    Layout.fillWidth: true
                    spacing: 8
                    Icon {
                        name: modelData.hostName ? "language" : "tag"
                        variant: modelData.hostName ? "outlined" : "filled"
                        size: 18
                        color: Theme.mutedText
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: modelData.label
                            textFormat: Text.PlainText
                            // At the start edge; the address itself reads left to right.
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Theme.bodyMedium
                            color: Theme.bodyText
                            HoverHandler { id: labelHover }
                            CorvaneToolTip { shown: labelHover.hovered; text: modelData.label }
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: modelData.hostName
                            text: modelData.routes.join(", ")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Theme.bodySmall
                            color: Theme.mutedText
                        }
                    }
                    ToolButton {
                        objectName: "corvane-split-edit-" + index
                        enabled: !dialog.saving
                        contentItem: Icon { name: "edit"; variant: "outlined"; size: 18; color: Theme.mutedText }
                        background: Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 10
                            color: parent.hovered ? Theme.withAlpha(Theme.mutedText, 0.12) : "transparent"
                        }
                        CorvaneToolTip { shown: parent.hovered; text: l10n.editSplitDestination }
                        onClicked: dialog.session.openEditor(index)
                    }
                    ToolButton {
                        objectName: "corvane-split-remove-" + index
                        enabled: !dialog.saving
                        contentItem: Icon { name: "delete"; variant: "outlined"; size: 18; color: Theme.mutedText }
                        background: Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 10
                            color: parent.hovered ? Theme.withAlpha(Theme.mutedText, 0.12) : "transparent"
                        }
                        CorvaneToolTip { shown: parent.hovered; text: l10n.format("remove", [modelData.label]) }
                        onClicked: dialog.session.remove(index)
                    }
                }
            }
            PillButton {
                objectName: "corvane-split-add"
                enabled: !dialog.saving
                text: "+  " + l10n.addDestination
                onClicked: dialog.session.openEditor(-1)
            }
            Text {
                objectName: "corvane-split-kill-switch-note"
                Layout.fillWidth: true
                visible: !!dialog.session && dialog.session.killSwitch
                text: l10n.yourSavedExclusionsArePausedWhile
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedText
            }
            Text {
                objectName: "corvane-split-save-error"
                Layout.fillWidth: true
                visible: text !== ""
                text: dialog.session ? dialog.session.saveError : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.red
            }
            RowLayout {
                // The end edge.
                Layout.alignment: Qt.AlignRight
                spacing: 8
                PillButton {
                    objectName: "corvane-split-cancel"
                    enabled: !dialog.saving
                    text: l10n.cancel
                    onClicked: dialog.session.cancel()
                }
                PillButton {
                    objectName: "corvane-split-save"
                    enabled: !dialog.saving
                    text: l10n.save
                    filled: true
                    onClicked: dialog.session.save()
                }
            }
        }
    }

    SplitDestinationDialog {
        session: dialog.session
    }
}
