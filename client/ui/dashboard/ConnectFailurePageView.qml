import QtQuick
import QtQuick.Layouts
import Corvane.Views
import "DashboardRules.js" as Rules

// What went wrong with the last connect, in the user's language, with numbered remedies and
// the ways on: try again, cancel, another location, support.
Item {
    id: page

    // {reason: "noNetwork" | "attemptFailed", detail, switchedProtocolLabel}
    property var failure: ({ reason: "attemptFailed" })
    signal retry()
    signal dismiss()
    signal chooseServer()
    signal openHelp()

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool noNetwork: failure && failure.reason === "noNetwork"
    readonly property color tone: noNetwork ? "#E0A33C" : Theme.red

    function link(href, text) {
        return "<a href=\"" + href + "\"><b>" + Rules.escapeHtml(text) + "</b></a>"
    }
    readonly property var steps: noNetwork
        ? [Rules.escapeHtml(l10n.turnOffAirplaneModeOrJoin), Rules.escapeHtml(l10n.thenTapTryAgain)]
        : [Rules.escapeHtml(l10n.checkThatThisDeviceStillHas),
           Rules.escapeHtml(l10n.selectADifferent) + link("choose-server", l10n.vpnLocation) + ".",
           Rules.escapeHtml(l10n.ifItStillFails) + link("help", l10n.contactSupport) + "."]

    implicitHeight: column.implicitHeight
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        id: column
        objectName: "corvane-connect-failure"
        width: Math.min(page.width, 560)
        // At the start edge, which a right-to-left language puts on the right.
        anchors.left: parent.left
        spacing: 0

        Rectangle {
            objectName: "corvane-connect-failure-icon"
            Layout.preferredWidth: 108
            Layout.preferredHeight: 108
            radius: 54
            color: Theme.withAlpha(page.tone, 0.12)
            border.width: 1
            border.color: Theme.withAlpha(page.tone, 0.35)
            Icon {
                anchors.centerIn: parent
                name: page.noNetwork ? "wifi_off" : "error"
                size: 46
                color: page.tone
            }
        }
        Item { Layout.preferredHeight: 20 }
        Text {
            objectName: "corvane-connect-failure-title"
            Layout.fillWidth: true
            text: page.noNetwork ? page.l10n.noInternetConnection : page.l10n.unableToConnect
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.headlineSmall
            color: Theme.bodyText
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            objectName: "corvane-connect-failure-detail"
            Layout.fillWidth: true
            text: page.noNetwork ? page.l10n.thisDeviceHasNoWiFi
                                 : Rules.failureDetail(page.failure.detail,
                                                       page.failure.switchedProtocolLabel, page.l10n)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.5
            font: Theme.bodyLarge
            color: Theme.withAlpha(Theme.bodyText, 0.72)
        }
        Item { Layout.preferredHeight: 20 }
        Panel {
            Layout.fillWidth: true
            insets: 18
            radius: 24
            ColumnLayout {
                spacing: 14
                Repeater {
                    model: page.steps
                    ConnectFailureStep {
                        objectName: "corvane-connect-failure-step-" + (index + 1)
                        Layout.fillWidth: true
                        number: index + 1
                        content: modelData
                        onLinkActivated: (link) => link === "help" ? page.openHelp() : page.chooseServer()
                    }
                }
            }
        }
        Item { Layout.preferredHeight: 24 }
        PlainButton {
            objectName: "corvane-connect-failure-retry"
            Layout.fillWidth: true
            Layout.minimumHeight: 52
            text: page.l10n.tryAgain
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            onClicked: page.retry()
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font: parent.font
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 16
                color: parent.down ? Qt.darker(Theme.primary, 1.15) : Theme.primary
            }
        }
        Item { Layout.preferredHeight: 12 }
        PlainButton {
            objectName: "corvane-connect-failure-cancel"
            Layout.fillWidth: true
            Layout.minimumHeight: 52
            text: page.l10n.cancel
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            onClicked: page.dismiss()
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font: parent.font
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 16
                color: parent.down ? Theme.withAlpha(Theme.primary, 0.08) : "transparent"
                border.width: 1
                border.color: Theme.withAlpha(Theme.primary, 0.6)
            }
        }
    }
}
