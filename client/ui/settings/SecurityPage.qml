import QtQuick
import QtQuick.Layouts
import Corvane.Home
import Corvane.Views

// The security destination: the protection status, the kill switch, the threat toggles and
// how these protections are applied. Every change goes to the controller.
Item {
    id: page
    objectName: "corvane-security-page"

    property real mobilePageHeight: NaN
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var prefs: Home.preferences || ({})
    // Side by side from 760 pixels of width, stacked below.
    readonly property bool sideBySide: column.width >= 760
    // The same in every language.
    readonly property var appliedProtections: [
        { icon: "lock", colour: "#0F766E",
          text: "Kill switch preference is saved locally and applied before connect.", tag: "Local" },
        { icon: "dns", colour: "#0891B2",
          text: "DNS leak protection controls Corvane DNS routing policy.", tag: "Policy" },
        { icon: "shield", colour: "#10B981",
          text: "Threat filters are persisted and ready for backend DNS policy sync.", tag: "Ready" }
    ]

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: Math.min(page.width, 1024)
        // At the start edge, which a right-to-left language puts on the right.
        anchors.left: parent.left
        spacing: 16

        ColumnLayout {
            spacing: 4
            Text {
                text: l10n.security
                textFormat: Text.PlainText
                font: Theme.headlineSmall
                color: Theme.bodyText
            }
            Text {
                Layout.fillWidth: true
                text: l10n.hardenYourConnectionAndStopLeaks
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.mutedText
            }
        }

        Rectangle {
            objectName: "corvane-security-status"
            Layout.fillWidth: true
            implicitHeight: status.implicitHeight + 40
            radius: 24
            color: Theme.surface
            Rectangle {
            anchors.fill: parent
            radius: 24
            border.width: 1
            border.color: Theme.borderColor
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.withAlpha("#10B981", 0.12) }
                GradientStop { position: 1; color: Theme.withAlpha("#14B8A6", 0.05) }
            }
            }
            RowLayout {
                id: status
                anchors.fill: parent
                anchors.margins: 20
                spacing: 16
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 56
                    implicitHeight: 56
                    radius: 18
                    color: Theme.withAlpha("#10B981", 0.15)
                    Icon {
                        anchors.centerIn: parent
                        name: "verified_user"
                        variant: "rounded"
                        size: 28
                        color: "#10B981"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: l10n.protectionStatus
                            textFormat: Text.PlainText
                            font: Theme.titleMedium
                            color: Theme.bodyText
                        }
                        StatusBadge {
                            objectName: "corvane-security-active"
                            label: l10n.active
                            background: "#10B981"
                            foreground: "white"
                        }
                    }
                    Text {
                        objectName: "corvane-security-policy-line"
                        Layout.fillWidth: true
                        text: l10n.format("policyDnsTheseControlsReduceLeaks",
                                          [Home.securityPolicyName || "", Home.dnsProtectionModeLabel || ""])
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.bodyMedium
                        color: Theme.mutedText
                    }
                }
            }
        }

        GridLayout {
            objectName: "corvane-security-controls"
            Layout.fillWidth: true
            columns: page.sideBySide ? 2 : 1
            columnSpacing: 16
            rowSpacing: 16
            Panel {
                objectName: "corvane-security-core"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                radius: 24
                ColumnLayout {
                    spacing: 10
                    Text {
                        text: l10n.coreProtections
                        textFormat: Text.PlainText
                        font: Theme.titleMedium
                        color: Theme.bodyText
                    }
                    SecuritySettingRow {
                        Layout.fillWidth: true
                        icon: "lock"
                        title: l10n.killSwitch
                        subtitle: l10n.blockAllTrafficIfTheVpn
                        value: !!page.prefs.killSwitch
                        switchName: "corvane-security-kill-switch"
                        onChanged: (wanted) => Home.setKillSwitch(wanted)
                    }
                }
            }
            ThreatPanel {
                objectName: "corvane-security-threats"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                framed: true
                compact: false
                toggles: ({
                    tracker: !!page.prefs.trackerBlocker, malware: !!page.prefs.malwareShield,
                    ads: !!page.prefs.adBlocker, leak: !!page.prefs.dnsLeakProtection,
                    family: !!page.prefs.familyFilter
                })
                supportsFamilyFilter: !!Home.supportsFamilyFilter
                onThreatToggle: (key, wanted) => Home.setThreatToggle(key, wanted)
            }
        }

        Panel {
            Layout.fillWidth: true
            radius: 24
            ColumnLayout {
                spacing: 8
                Text {
                    text: l10n.appliedProtections
                    textFormat: Text.PlainText
                    font: Theme.titleMedium
                    color: Theme.bodyText
                }
                Repeater {
                    model: page.appliedProtections
                    Rectangle {
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: 44
                        radius: 12
                        color: Theme.withAlpha(Theme.mutedSurface, 0.55)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 10
                            Icon { name: modelData.icon; variant: "rounded"; size: 18; color: modelData.colour }
                            Text {
                                Layout.fillWidth: true
                                text: modelData.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodyMedium
                                color: Theme.bodyText
                            }
                            Text {
                                text: modelData.tag
                                textFormat: Text.PlainText
                                font: Theme.bodySmall
                                color: Theme.mutedText
                            }
                        }
                    }
                }
            }
        }
    }
}
