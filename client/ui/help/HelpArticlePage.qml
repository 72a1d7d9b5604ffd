import QtQuick
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home

// One article, a page of the window's stack: its title, summary and tags, its blocks, related
// articles, and the way to report an issue. A related article takes this page's place, so
// going back from it returns to the help centre; the issue report opens over it.
Item {
    id: page

    property string articleId
    signal back()
    signal relatedOpened(string id)
    signal reportRequested()

    onBack: WindowPages.remove(page)
    onRelatedOpened: id => WindowPages.replace(page, Qt.resolvedUrl("HelpArticlePage.qml"), { articleId: id })
    onReportRequested: WindowPages.push(Qt.resolvedUrl("IssueReportPage.qml"))

    readonly property var help: Home.help
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var article: help ? help.article(articleId) : ({})
    readonly property var category: help && article.categoryId !== undefined ? help.category(article.categoryId) : ({})
    readonly property var related: help ? help.relatedArticles(articleId) : []

    objectName: "corvane-help-article-page"
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: page.width
        spacing: 14

        RowLayout {
            spacing: 12
            HelpButton {
                objectName: "corvane-help-article-back"
                kind: "tonal"
                iconName: page.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
                onClicked: page.back()
            }
            HelpText {
                objectName: "corvane-help-article-category"
                Layout.fillWidth: true
                muted: true
                font: Theme.titleSmall
                text: page.category.title !== undefined ? page.category.title : page.l10n.helpArticle
            }
        }

        ColumnLayout {
            Layout.maximumWidth: 780
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            spacing: 14

            Panel {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    HelpText {
                        objectName: "corvane-help-article-title"
                        Layout.fillWidth: true
                        text: page.article.title || ""
                        font: Theme.headlineSmall
                    }
                    HelpText {
                        Layout.fillWidth: true
                        visible: (page.article.summary || "") !== ""
                        text: page.article.summary || ""
                        muted: true
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: (page.article.tags || []).length > 0
                        spacing: 6
                        Repeater {
                            model: (page.article.tags || []).slice(0, 6)
                            StatusBadge { required property var modelData; label: modelData }
                        }
                    }
                }
            }
            Panel {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 16
                    Repeater {
                        model: page.article.body || []
                        HelpArticleBlockView { required property var modelData; Layout.fillWidth: true; block: modelData }
                    }
                }
            }
            Panel {
                objectName: "corvane-help-related"
                visible: page.related.length > 0
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 6
                    HelpText { Layout.fillWidth: true; text: page.l10n.relatedArticles; font: Theme.titleMedium }
                    Repeater {
                        model: page.related
                        HelpArticleTile {
                            required property var modelData
                            objectName: "corvane-help-related-" + modelData.id
                            Layout.fillWidth: true
                            article: modelData
                            category: page.help.category(modelData.categoryId)
                            onTapped: page.relatedOpened(modelData.id)
                        }
                    }
                }
            }
            Panel {
                Layout.fillWidth: true
                RowLayout {
                    spacing: 10
                    HelpText {
                        Layout.fillWidth: true
                        muted: true
                        text: page.help && page.help.content.support ? page.help.content.support.issueReportEntry : ""
                    }
                    HelpButton {
                        objectName: "corvane-help-article-report"
                        text: page.l10n.report
                        iconName: "bug_report"
                        onClicked: page.reportRequested()
                    }
                }
            }
        }
    }
}
