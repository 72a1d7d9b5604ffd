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
        // Fixed keys, so a change of language or address updates the rows instead of
        // building them again.
        Repeater {
            model: ["terms", "privacy"]
            RowLayout {
                id: row
                required property string modelData
                readonly property bool terms: modelData === "terms"
                readonly property string title: terms ? legal.l10n.termsOfUseEula
                                                      : legal.l10n.privacyPolicy
                readonly property string subtitle: terms ? ""
                                                         : legal.l10n.whatCorvaneCollectsAndWhatIt
                readonly property string url: !Home.help ? ""
                                              : terms ? Home.help.termsUrl : Home.help.privacyUrl
                Layout.fillWidth: true
                spacing: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    HelpText { Layout.fillWidth: true; text: row.title }
                    HelpText {
                        Layout.fillWidth: true
                        visible: row.subtitle !== ""
                        text: row.subtitle
                        muted: true
                        font: Theme.bodySmall
                    }
                }
                HelpButton {
                    objectName: "corvane-help-legal-" + row.modelData
                    kind: "outlined"
                    iconName: "open_in_new"
                    text: legal.l10n.openLabel
                    onClicked: Home.help.openLegalUrl(row.url)
                }
            }
        }
    }
}
