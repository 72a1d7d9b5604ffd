import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home
import "HelpLook.js" as Look

// The help centre: header, search, then the loading or error panel or the document
// (category strip and cards, matching articles, support), and the legal panel. The search
// text and the chosen category live as long as this view.
Item {
    id: view

    property bool compact: false
    signal articleOpened(string id)
    signal reportRequested()

    readonly property var help: Home.help
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var content: help ? help.content : ({})
    readonly property bool hasContent: !!help && help.status === "ready" && !!content.support
    readonly property var support: hasContent ? content.support
                                              : ({ privacyNote: "", liveChat: { enabled: false, url: "", label: "" } })
    property string query: ""
    // Empty: all categories.
    property string selectedCategoryId: ""
    readonly property var matching: hasContent ? help.matchingArticles(query, selectedCategoryId) : []
    readonly property var selectedCategory: hasContent && selectedCategoryId !== ""
                                            ? help.category(selectedCategoryId) : ({})

    function selectCategory(id) {
        selectedCategoryId = id
        Qt.callLater(scrollToArticles)
    }
    function toggleCategory(id) { selectCategory(id === selectedCategoryId ? "" : id) }
    function scrollToArticles() {
        let flick = view.parent
        while (flick && !(flick instanceof Flickable)) flick = flick.parent
        if (!flick || !articlesPanel.visible) return
        const y = articlesPanel.mapToItem(flick.contentItem, 0, 0).y
        const target = y - flick.height * (view.compact ? 0.04 : 0.08)
        scroll.target = flick
        scroll.to = Math.max(0, Math.min(target, flick.contentHeight - flick.height))
        scroll.restart()
    }

    implicitHeight: column.implicitHeight
    NumberAnimation { id: scroll; property: "contentY"; duration: 420; easing.type: Easing.OutCubic }

    ColumnLayout {
        id: column
        width: Math.min(view.width, 840)
        // At the start edge, which a right-to-left language puts on the right.
        anchors.left: parent.left
        spacing: 14

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            HelpText {
                objectName: "corvane-help-title"
                Layout.fillWidth: true
                text: view.l10n.helpCenter
                font: Theme.headlineSmall
            }
            HelpText {
                Layout.fillWidth: true
                text: view.l10n.findAnswersConnectionFixesAndSupport
                muted: true
                font: Theme.bodySmall
            }
        }

        // The search box.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchColumn.implicitHeight + 28
            radius: 20
            color: Theme.withAlpha(Theme.primary, Theme.dark ? 0.14 : 0.07)
            border.width: 1
            border.color: Theme.withAlpha(Theme.primary, 0.25)
            ColumnLayout {
                id: searchColumn
                x: 14; y: 14
                width: parent.width - 28
                spacing: 10
                HelpText { text: view.l10n.howCanWeHelp; font: Theme.titleMedium; Layout.fillWidth: true }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    TextField {
                        id: search
                        objectName: "corvane-help-search"
                        Layout.fillWidth: true
                        implicitHeight: 42
                        leftPadding: 40
                        rightPadding: 12
                        placeholderText: view.l10n.searchConnectionBillingDns
                        placeholderTextColor: Theme.mutedText
                        color: Theme.bodyText
                        font: Theme.bodyMedium
                        horizontalAlignment: Text.AlignLeft
                        onTextChanged: view.query = text
                        background: Rectangle {
                            radius: 12
                            color: Theme.fieldFill
                            border.width: 1
                            border.color: search.activeFocus ? Theme.primary : Theme.fieldOutline
                        }
                        Icon {
                            name: "search"; variant: "rounded"; size: 20
                            color: Theme.mutedText
                            x: search.mirrored ? search.width - width - 12 : 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    HelpButton {
                        objectName: "corvane-help-search-report"
                        text: view.l10n.report
                        iconName: "bug_report"
                        onClicked: view.reportRequested()
                    }
                }
            }
        }

        Panel {
            objectName: "corvane-help-loading"
            visible: !!view.help && view.help.status === "loading"
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                Rectangle {
                    width: 40; height: 40; radius: 12
                    color: Theme.withAlpha(Theme.tertiary, 0.14)
                    BusyRing { anchors.centerIn: parent; size: 22; color: Theme.tertiary; running: parent.visible }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    HelpText { text: view.l10n.loadingHelpArticles; font: Theme.titleSmall; Layout.fillWidth: true }
                    HelpText { text: view.l10n.fetchingTheLatestMobileHelpCenter; muted: true; font: Theme.bodySmall; Layout.fillWidth: true }
                }
            }
        }

        Panel {
            objectName: "corvane-help-error"
            visible: !!view.help && view.help.status === "error"
            Layout.fillWidth: true
            RowLayout {
                spacing: 12
                Icon { name: "cloud_off"; variant: "rounded"; size: 26; color: Theme.rose }
                HelpText {
                    objectName: "corvane-help-error-text"
                    Layout.fillWidth: true
                    muted: true
                    text: view.help ? view.l10n.format("couldNotLoadHelpArticlesRight", [view.help.errorText]) : ""
                }
                HelpButton {
                    objectName: "corvane-help-retry"
                    kind: "outlined"
                    text: view.l10n.retry
                    onClicked: view.help.load()
                }
            }
        }

        // The document.
        Flickable {
            id: chipStrip
            objectName: "corvane-help-category-strip"
            visible: view.hasContent
            Layout.fillWidth: true
            implicitHeight: 36
            contentWidth: Math.max(width, chips.implicitWidth)
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // Right to left the strip starts at the right edge, with "All" in view.
            function showStart() {
                contentX = LayoutMirroring.enabled ? Math.max(0, contentWidth - width) : 0
            }
            onContentWidthChanged: showStart()
            onWidthChanged: showStart()
            LayoutMirroring.onEnabledChanged: showStart()
            Row {
                id: chips
                x: LayoutMirroring.enabled ? chipStrip.contentWidth - width : 0
                spacing: 8
                HelpCategoryChip {
                    objectName: "corvane-help-chip-all"
                    label: view.l10n.allLocations
                    iconName: "check"
                    selected: view.selectedCategoryId === ""
                    onTapped: view.selectCategory("")
                }
                Repeater {
                    model: view.hasContent ? view.content.categories : []
                    HelpCategoryChip {
                        required property var modelData
                        objectName: "corvane-help-chip-" + modelData.id
                        label: modelData.title
                        iconName: Look.helpIcon(modelData.icon)
                        selected: view.selectedCategoryId === modelData.id
                        onTapped: view.selectCategory(modelData.id)
                    }
                }
            }
        }

        Grid {
            id: grid
            visible: view.hasContent
            Layout.fillWidth: true
            columns: width >= 820 ? 3 : width >= 560 ? 2 : 1
            spacing: 8
            readonly property real cellWidth: (width - (columns - 1) * spacing) / columns
            Repeater {
                model: view.hasContent ? view.content.categories : []
                HelpCategoryCard {
                    required property var modelData
                    objectName: "corvane-help-category-" + modelData.id
                    width: grid.cellWidth
                    height: 74
                    category: modelData
                    articleCount: view.help.articleCount(modelData.id)
                    selected: view.selectedCategoryId === modelData.id
                    onTapped: view.toggleCategory(modelData.id)
                }
            }
        }

        Panel {
            id: articlesPanel
            objectName: "corvane-help-articles"
            visible: view.hasContent
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    HelpText {
                        objectName: "corvane-help-articles-title"
                        Layout.fillWidth: true
                        font: Theme.titleMedium
                        text: view.selectedCategory.title !== undefined ? view.selectedCategory.title
                                                                        : view.l10n.articlesUi
                    }
                    Text {
                        objectName: "corvane-help-articles-count"
                        text: String(view.matching.length)
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.mutedText
                    }
                }
                Repeater {
                    model: view.matching
                    HelpArticleTile {
                        required property var modelData
                        objectName: "corvane-help-article-" + modelData.id
                        Layout.fillWidth: true
                        article: modelData
                        category: view.help.category(modelData.categoryId)
                        onTapped: view.articleOpened(modelData.id)
                    }
                }
                RowLayout {
                    objectName: "corvane-help-empty"
                    visible: view.matching.length === 0
                    Layout.fillWidth: true
                    spacing: 10
                    Icon { name: "search_off"; variant: "rounded"; size: 22; color: Theme.mutedText }
                    HelpText { Layout.fillWidth: true; muted: true; text: view.l10n.noMatchingArticlesYouCanReport }
                    HelpButton {
                        objectName: "corvane-help-empty-report"
                        kind: "text"
                        text: view.l10n.report
                        onClicked: view.reportRequested()
                    }
                }
            }
        }

        Panel {
            objectName: "corvane-help-support"
            visible: view.hasContent
            Layout.fillWidth: true
            Flow {
                spacing: 12
                RowLayout {
                    width: Math.min(parent.width, Math.max(260, parent.width - buttons.implicitWidth - 12))
                    spacing: 10
                    Icon { name: "privacy_tip"; variant: "outlined"; size: 20; color: Theme.mutedText }
                    HelpText {
                        Layout.fillWidth: true
                        muted: true
                        font: Theme.bodySmall
                        text: view.support.privacyNote
                    }
                }
                Row {
                    id: buttons
                    spacing: 8
                    HelpButton {
                        objectName: "corvane-help-live-chat"
                        visible: view.support.liveChat.enabled && view.support.liveChat.url !== ""
                        kind: "outlined"
                        iconName: "chat_bubble_outline"
                        text: view.support.liveChat.label
                        onClicked: view.help.openLiveChat()
                    }
                    HelpButton {
                        objectName: "corvane-help-support-report"
                        kind: "text"
                        text: view.l10n.reportIssue
                        onClicked: view.reportRequested()
                    }
                }
            }
        }

        HelpLegalPanel { Layout.fillWidth: true }
    }
}
