import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home
import Corvane.Help

// The walkthrough that approves the four tunnel engines' system extensions one at a time.
// Everything it shows comes from `Home.systemExtension`; every button asks it. Its notices
// reach the window's notice line through the face.
Item {
    id: overlay

    property string pageKey
    readonly property var setup: Home.systemExtension
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var rows: setup ? setup.permissions : []
    readonly property bool complete: !!setup && setup.complete
    readonly property bool awaiting: !!setup && setup.awaitingApproval
    readonly property string errorText: setup ? setup.errorText : ""
    readonly property var current: setup && setup.currentIndex >= 0 ? rows[setup.currentIndex] : null
    readonly property color teal: "#2DD4BF"
    readonly property color deepTeal: "#0F766E"
    readonly property color errorColour: Theme.red
    readonly property color errorContainer: Theme.dark ? "#93000A" : "#FFDAD6"
    // The text buttons' colour: the deep teal is too dark to read on the dark card.
    readonly property color buttonAccent: Theme.dark ? teal : deepTeal

    function labelOf(row) {
        if (!row) return ""
        return row.labelKey !== "" ? l10n[row.labelKey] : row.label
    }

    objectName: "corvane-system-extension-setup"
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    // Header: the mark, the title, the setup guide until the setup is complete, and close.
    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 14
            spacing: 12
            CorvaneBrandMark { size: 36; radius: 12; borderWidth: 1; borderColor: Theme.borderColor }
            Text {
                objectName: "corvane-system-extension-title"
                Layout.fillWidth: true
                text: overlay.l10n.enableVpnPermissions
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.titleMedium
                color: Theme.bodyText
                horizontalAlignment: Text.AlignLeft
            }
            HelpButton {
                objectName: "corvane-system-extension-guide"
                visible: !overlay.complete
                // The title gives way first.
                Layout.minimumWidth: implicitWidth
                kind: "text"
                accent: overlay.buttonAccent
                iconName: "open_in_new"
                iconSize: 16
                text: overlay.l10n.setupGuide
                onClicked: if (overlay.setup) overlay.setup.openSetupGuide()
            }
            ToolButton {
                id: closeButton
                objectName: "corvane-system-extension-close"
                implicitWidth: 40
                implicitHeight: 40
                hoverEnabled: true
                CorvaneToolTip { shown: closeButton.hovered; text: overlay.l10n.closePreview }
                onClicked: if (overlay.setup) overlay.setup.close()
                contentItem: Icon { name: "close"; variant: "rounded"; size: 22; color: Theme.mutedText }
                background: Rectangle {
                    radius: 20
                    color: closeButton.hovered ? Theme.withAlpha(Theme.mutedText, 0.12) : "transparent"
                }
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.borderColor
        }
    }

    // The checklist or the completion view; each change of look fades the new one in.
    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property string identity: overlay.setup ? overlay.setup.viewIdentity : ""
        onIdentityChanged: fadeIn.restart()
        NumberAnimation {
            id: fadeIn
            target: body
            property: "opacity"
            from: 0
            to: 1
            duration: 180
        }

        Flickable {
            id: checklistFlick
            objectName: "corvane-system-extension-checklist"
            visible: !overlay.complete
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            anchors.bottomMargin: 8
            contentWidth: width
            contentHeight: Math.max(height, checklist.implicitHeight + 24)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ColumnLayout {
                id: checklist
                x: 24
                y: 24
                width: checklistFlick.width - 48
                height: checklistFlick.contentHeight - 24
                spacing: overlay.width < 520 ? 8 : 12

                Text {
                    Layout.fillWidth: true
                    text: overlay.l10n.completeTheFourMacosPermissionsBelow
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    // Smaller on a narrow card, so the four steps stay in sight.
                    font.family: Theme.fontFamily
                    font.pixelSize: overlay.width < 520 ? 20 : 24
                    font.weight: Font.Bold
                    color: Theme.bodyText
                    horizontalAlignment: Text.AlignLeft
                }
                Text {
                    Layout.fillWidth: true
                    text: overlay.l10n.onlyThePermissionYouChooseIs
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodyMedium
                    color: Theme.mutedText
                    horizontalAlignment: Text.AlignLeft
                }
                SystemExtensionInstructionCard {
                    objectName: "corvane-system-extension-instruction"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    isError: overlay.errorText !== ""
                    highlighted: !isError && overlay.awaiting
                    errorColour: overlay.errorColour
                    errorContainer: overlay.errorContainer
                    icon: isError ? "error_outline" : overlay.awaiting ? "settings" : "touch_app"
                    title: isError ? overlay.l10n.permissionCouldNotBeEnabled
                           : overlay.awaiting ? overlay.l10n.format("finishInSystemSettings", [overlay.labelOf(overlay.current)])
                           : overlay.l10n.yourNextAction
                    body: isError ? overlay.errorText
                          : overlay.awaiting ? overlay.l10n.format("inTheMacosDialogChooseOpen", [overlay.current ? overlay.current.systemName : ""])
                          : overlay.l10n.format("clickEnableBelowMacosWillShow", [overlay.labelOf(overlay.current)])
                }
                // The four steps, spread evenly over the height that is left.
                Item { Layout.fillHeight: true; Layout.minimumHeight: 4 }
                Repeater {
                    model: overlay.rows
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        SystemExtensionPermissionRow {
                            Layout.fillWidth: true
                            permission: parent.modelData
                            label: overlay.labelOf(parent.modelData)
                            teal: overlay.teal
                            deepTeal: overlay.deepTeal
                            onEnable: if (overlay.setup) overlay.setup.requestCurrentPermission()
                        }
                        Item { Layout.fillHeight: true; Layout.minimumHeight: 8 }
                    }
                }
            }
        }

        // Footer, always in sight: finish later at the start; at the end the settings button
        // or the note.
        RowLayout {
            id: footer
            visible: !overlay.complete
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.bottomMargin: 16
            spacing: 8
            HelpButton {
                objectName: "corvane-system-extension-finish-later"
                kind: "text"
                accent: overlay.buttonAccent
                text: overlay.l10n.finishLater
                onClicked: if (overlay.setup) overlay.setup.close()
            }
            Item { Layout.fillWidth: true }
            HelpButton {
                objectName: "corvane-system-extension-settings-again"
                visible: overlay.awaiting
                Layout.maximumWidth: footer.width * 0.62
                kind: "outlined"
                accent: overlay.buttonAccent
                iconName: "open_in_new"
                iconSize: 16
                text: overlay.l10n.openSystemSettingsAgain
                onClicked: if (overlay.setup) overlay.setup.openSettingsAgain()
            }
            Icon {
                visible: !overlay.awaiting
                name: "info"
                variant: "outlined"
                size: 16
                color: Theme.mutedText
            }
            Text {
                objectName: "corvane-system-extension-footer-note"
                visible: !overlay.awaiting
                Layout.maximumWidth: footer.width * 0.6
                text: overlay.l10n.nothingOpensUntilYouClickEnable
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedText
                horizontalAlignment: Text.AlignLeft
            }
        }

        ColumnLayout {
            objectName: "corvane-system-extension-complete"
            visible: overlay.complete
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 480)
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 82
                height: 82
                radius: 41
                color: Theme.withAlpha(overlay.deepTeal, 0.16)
                Icon { anchors.centerIn: parent; name: "check"; variant: "rounded"; size: 46; color: overlay.teal }
            }
            Text {
                Layout.fillWidth: true
                text: overlay.l10n.vpnSetupIsComplete
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headlineSmall
                color: Theme.bodyText
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                Layout.fillWidth: true
                text: overlay.l10n.allFourPermissionsAreEnabledYou
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.mutedText
                horizontalAlignment: Text.AlignHCenter
            }
            HelpButton {
                objectName: "corvane-system-extension-continue"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                Layout.preferredWidth: Math.min(270, parent.width)
                implicitHeight: 48
                kind: "filled"
                text: overlay.l10n.continueToCorvanevpn
                onClicked: if (overlay.setup) overlay.setup.close()
            }
        }
    }
}
