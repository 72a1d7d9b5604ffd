import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home

// The support request, a page of the window's stack: reply address, subject, category,
// severity and description. The application checks and sends it; a failure is shown above the
// send button and everything typed stays. A success closes the page, and the window's notice
// line shows the confirmation. Going back drops the answer of a send under way.
Item {
    id: page

    signal back()

    onBack: {
        if (help) help.closeIssueReport()
        WindowPages.remove(page)
    }
    Component.onCompleted: if (help) help.beginIssueReport()
    Connections {
        target: page.help || null
        ignoreUnknownSignals: true
        function onIssueReportSent(message) { WindowPages.remove(page) }
    }

    readonly property var help: Home.help
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool submitting: !!help && help.reportSubmitting
    property string category: "connection"
    property string severity: "normal"
    // "Connection" and "Account" read the same in every language.
    readonly property var categories: [
        { value: "connection", label: "Connection" },
        { value: "billing", label: l10n.billing },
        { value: "account", label: "Account" },
        { value: "purchase", label: l10n.purchase },
        { value: "app", label: l10n.appLabel },
        { value: "other", label: l10n.otherLabel }
    ]
    readonly property var severities: [
        { value: "low", label: l10n.severityLow },
        { value: "normal", label: l10n.severityNormal },
        { value: "high", label: l10n.severityHigh }
    ]

    function submit() {
        help.submitIssueReport(email.text, subject.text, description.text, category, severity)
    }

    objectName: "corvane-issue-report-page"
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: page.width
        spacing: 14

        RowLayout {
            spacing: 12
            HelpButton {
                objectName: "corvane-issue-report-back"
                kind: "tonal"
                iconName: page.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
                onClicked: page.back()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                HelpText { objectName: "corvane-issue-report-title"; Layout.fillWidth: true; text: page.l10n.reportIssue; font: Theme.headlineSmall }
                HelpText { Layout.fillWidth: true; text: page.l10n.sendDiagnosticsToCorvaneSupport; muted: true; font: Theme.bodySmall }
            }
        }

        Panel {
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                Rectangle {
                    width: 46; height: 46; radius: 14
                    color: Theme.withAlpha(Theme.indigo, 0.12)
                    Icon { anchors.centerIn: parent; name: "privacy_tip"; variant: "outlined"; size: 22; color: Theme.indigo }
                }
                HelpText { Layout.fillWidth: true; muted: true; text: page.l10n.weAttachRecentClientDiagnosticsAfter }
            }
        }

        Panel {
            Layout.fillWidth: true
            ColumnLayout {
                id: form
                spacing: 12
                HelpText { Layout.fillWidth: true; muted: true; font: Theme.bodySmall; text: page.l10n.recentClientDiagnosticsAreSanitizedAnd }
                IssueReportField {
                    id: email
                    objectName: "corvane-issue-report-email"
                    Layout.fillWidth: true
                    enabled: !page.submitting
                    label: page.l10n.replyEmail
                    hint: "you@example.com"
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                }
                IssueReportField {
                    id: subject
                    objectName: "corvane-issue-report-subject"
                    Layout.fillWidth: true
                    enabled: !page.submitting
                    label: page.l10n.subject
                    hint: page.l10n.wireguardConnectedButNoInternet
                }
                // Side by side from 460 wide. A flow places them afresh on every width; a grid
                // whose column count changed after its first layout kept the stacked rows.
                Flow {
                    id: selects
                    readonly property bool sideBySide: width >= 460
                    readonly property real cell: sideBySide ? (width - spacing) / 2 : width
                    Layout.fillWidth: true
                    spacing: 12
                    IssueReportSelect {
                        objectName: "corvane-issue-report-category"
                        width: selects.cell
                        enabled: !page.submitting
                        label: page.l10n.issueCategory
                        value: page.category
                        items: page.categories
                        onChosen: value => page.category = value
                    }
                    IssueReportSelect {
                        objectName: "corvane-issue-report-severity"
                        width: selects.cell
                        enabled: !page.submitting
                        label: page.l10n.issueSeverity
                        value: page.severity
                        items: page.severities
                        onChosen: value => page.severity = value
                    }
                }
                IssueReportField {
                    id: description
                    objectName: "corvane-issue-report-description"
                    Layout.fillWidth: true
                    enabled: !page.submitting
                    lines: 5
                    label: page.l10n.description
                    hint: page.l10n.tellUsWhatHappenedWhatProtocol
                }
                HelpText {
                    objectName: "corvane-issue-report-error"
                    Layout.fillWidth: true
                    visible: !!page.help && page.help.reportError !== ""
                    text: page.help ? page.help.reportError : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.red
                }
                HelpButton {
                    objectName: "corvane-issue-report-send"
                    Layout.fillWidth: true
                    implicitHeight: 46
                    enabled: !page.submitting
                    iconName: page.submitting ? "" : "send"
                    iconFollowsDirection: true
                    text: page.submitting ? page.l10n.sending : page.l10n.sendReport
                    onClicked: page.submit()
                    BusyRing {
                        visible: page.submitting
                        running: visible
                        size: 18
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                    }
                }
            }
        }
    }
}
