import QtQuick
import Corvane.Views
import Corvane.Home

// The help destination: the help centre, with the article and issue-report pages stacked
// over it (a related article replaces the article under it), and the notice line.
Item {
    id: page

    property bool compact: false
    property string pageKey
    readonly property var help: Home.help
    // Entries: { kind: "article", id } or { kind: "report" }; the help centre lies below.
    property var stack: []
    readonly property var current: stack.length > 0 ? stack[stack.length - 1] : null

    function push(entry) { stack = stack.concat([entry]) }
    function pop() { stack = stack.slice(0, Math.max(0, stack.length - 1)) }
    function openArticle(id) { push({ kind: "article", id: id }) }
    function replaceArticle(id) { stack = stack.slice(0, stack.length - 1).concat([{ kind: "article", id: id }]) }
    function openIssueReport() {
        if (help) help.beginIssueReport()
        push({ kind: "report" })
    }
    function closeIssueReport() {
        if (help) help.closeIssueReport()
        pop()
    }
    function showNotice(text) {
        notice.text = text
        notice.shown = true
        noticeTimer.restart()
    }

    implicitHeight: Math.max(pageLoader.item ? pageLoader.item.implicitHeight : 0,
                             notice.shown ? notice.height + 24 : 0)
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: if (help) help.load()

    Connections {
        target: page.help ? page.help : null
        ignoreUnknownSignals: true
        function onIssueReportSent(message) {
            if (page.current && page.current.kind === "report") page.pop()
            page.showNotice(message)
        }
        function onNotice(text) { page.showNotice(text) }
    }

    Loader {
        id: pageLoader
        width: page.width
        sourceComponent: !page.current ? centre : page.current.kind === "article" ? articlePage : reportPage
    }
    Component {
        id: centre
        HelpCentreView {
            compact: page.compact
            onArticleOpened: id => page.openArticle(id)
            onReportRequested: page.openIssueReport()
        }
    }
    Component {
        id: articlePage
        HelpArticlePage {
            articleId: page.current ? page.current.id : ""
            onBack: page.pop()
            onRelatedOpened: id => page.replaceArticle(id)
            onReportRequested: page.openIssueReport()
        }
    }
    Component {
        id: reportPage
        IssueReportPage {
            onBack: page.closeIssueReport()
        }
    }

    Rectangle {
        id: notice
        objectName: "corvane-help-notice"
        property bool shown: false
        property alias text: noticeText.text
        visible: shown
        z: 5
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: Math.min(page.width - 16, noticeText.implicitWidth + 32)
        height: noticeText.implicitHeight + 20
        radius: 12
        color: Theme.dark ? "#E2E8F0" : "#0F172A"
        Text {
            id: noticeText
            objectName: "corvane-help-notice-text"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 48)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.dark ? "#0F172A" : "white"
        }
        Timer {
            id: noticeTimer
            interval: 6000
            onTriggered: notice.shown = false
        }
    }
}
