import QtQuick
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home

// The terms and the privacy policy, each opened in the browser.
Panel {
    id: legal

    readonly property var l10n: CorvaneLocalization.l10n
    objectName: "corvane-help-legal"

    ColumnLayout {
        spacing: 10
        HelpText { Layout.fillWidth: true; text: legal.l10n.legal; font: Theme.titleMedium }
        Repeater {
            model: [
                { key: "terms", title: legal.l10n.termsOfUseEula, subtitle: "",
                  url: Home.help ? Home.help.termsUrl : "" },
                { key: "privacy", title: legal.l10n.privacyPolicy,
                  subtitle: legal.l10n.whatCorvaneCollectsAndWhatIt,
                  url: Home.help ? Home.help.privacyUrl : "" }
            ]
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    HelpText { Layout.fillWidth: true; text: modelData.title }
                    HelpText {
                        Layout.fillWidth: true
                        visible: modelData.subtitle !== ""
                        text: modelData.subtitle
                        muted: true
                        font: Theme.bodySmall
                    }
                }
                HelpButton {
                    objectName: "corvane-help-legal-" + modelData.key
                    kind: "outlined"
                    iconName: "open_in_new"
                    text: legal.l10n.openLabel
                    onClicked: Home.help.openLegalUrl(modelData.url)
                }
            }
        }
    }
}
