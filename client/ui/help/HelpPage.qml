import QtQuick
import Corvane.Views
import Corvane.Home

// The help destination: the help centre, with the article and issue-report pages stacked
// over it (a related article replaces the article under it). Its notices are the window's
// (the shell's notice line shows the help centre's), so they outlive the page.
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

    implicitHeight: pageLoader.item ? pageLoader.item.implicitHeight : 0
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: if (help) help.load()

    Connections {
        target: page.help ? page.help : null
        ignoreUnknownSignals: true
        function onIssueReportSent(message) {
            if (page.current && page.current.kind === "report") page.pop()
        }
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
}
