import QtQuick
import Corvane.Views
import Corvane.Home

// The help destination: the help centre. An article and the issue report open as full-window
// pages of the window's stack, over the whole home page, so they outlive this page. Its
// notices are the window's (the shell's notice line shows the help centre's).
Item {
    id: page

    property bool compact: false
    property string pageKey
    readonly property var help: Home.help

    implicitHeight: centre.implicitHeight
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: if (help) help.load()

    HelpCentreView {
        id: centre
        width: page.width
        compact: page.compact
        onArticleOpened: id => WindowPages.push(Qt.resolvedUrl("HelpArticlePage.qml"), { articleId: id })
        onReportRequested: WindowPages.push(Qt.resolvedUrl("IssueReportPage.qml"))
    }
}
