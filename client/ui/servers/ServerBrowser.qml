import QtQuick
import Corvane.Views
import Corvane.Home

// The location list: heading with the number of rows shown, search, category chips, the most
// recent connection, the automatic location and the locations by section, each with its exact
// servers. It keeps view state only (the search, the category, which locations are open, the
// reveal highlight); the catalogue and the selection are the controller's, through Home. The
// face filters its one list by the shown browser's search and category: only one browser is
// shown at a time, and each starts with neither.
Item {
    id: browser

    property string title: CorvaneLocalization.l10n.locations
    property bool fillHeight: false
    property bool compact: false
    property bool dense: false

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property real unit: dense ? 8 : 12
    readonly property string selectedServerId: Home.selectedServerId
    readonly property string activeCategory: Home.activeCategorySlug
    readonly property bool filtering: Home.searchText.trim() !== "" || activeCategory !== ""
    readonly property bool hasRecent: activeCategory === "" && Home.recentConnections.count > 0
    // Counts the replacements of the recent rows, which keep their count.
    property int recentRevision: 0
    Connections {
        target: Home.recentConnections
        function onModelReset() { browser.recentRevision++ }
    }
    readonly property bool emptyCatalogue: Home.serverCount === 0 && Home.catalogStatus !== "ready"
    readonly property bool measuring: hasRecent && !fillHeight && !compact
    // Keys of the locations the user opened, as a set.
    property var expandedKeys: ({})
    property bool revealHighlight: false
    // The exact server whose location opens once its row is built; rows are built only when
    // scrolled into view, so the rule waits for the row instead of reading every row.
    property string pendingOpenId: ""
    readonly property int spacing: dense ? 6 : 10
    // The height a row keeps until it is built: that of the last plain row built.
    property real rowHeightHint: dense ? 52 : 60
    // The page scroll that encloses a compact browser: the list is at most its height, so the
    // page scrolls until the list fills the view and the list scrolls on from there.
    property Item pageScroll: null

    // A tap on any row: the browser's host may close itself after it.
    signal serverSelected(string id)

    function select(id) {
        Home.selectServer(id)
        serverSelected(id)
    }
    function toggleLocation(key) {
        const next = Object.assign({}, expandedKeys)
        if (next[key]) delete next[key]
        else next[key] = true
        expandedKeys = next
    }
    function openLocation(key) {
        if (expandedKeys[key]) return
        const next = Object.assign({}, expandedKeys)
        next[key] = true
        expandedKeys = next
    }
    // `filtered`: the row belongs to a filtered list, whose locations all show open.
    function isExpanded(key, filtered) {
        return filtered === true || !!expandedKeys[key]
    }
    // Open rows stay open; the row of a selected exact server opens whenever the list or the
    // selection changes.
    function syncExpandedLocations() {
        if (filtering) return
        pendingOpenId = ""
        pendingOpenId = selectedServerId
    }
    // Clears the search and the category, opens the selected exact server's location and
    // lights the list up for a moment. The automatic location is never revealed.
    function revealSelectedServer() {
        if (selectedServerId === "" || selectedServerId === "auto") return
        const server = Home.activeServer
        if (!server || server.id !== selectedServerId) return
        Home.searchText = ""
        Home.categorySlug = ""
        syncExpandedLocations()
        revealHighlight = true
        revealTimer.restart()
    }

    onSelectedServerIdChanged: syncExpandedLocations()
    onFilteringChanged: syncExpandedLocations()
    // The host places the page after building it, so the scroll is looked for once it has.
    function findPageScroll() {
        pageScroll = compact ? enclosingScroll() : null
    }
    Component.onCompleted: {
        Home.searchText = ""
        Home.categorySlug = ""
        syncExpandedLocations()
        Qt.callLater(findPageScroll)
    }
    onCompactChanged: Qt.callLater(findPageScroll)
    onParentChanged: Qt.callLater(findPageScroll)
    Connections {
        target: Home.locations
        function onModelReset() { browser.syncExpandedLocations() }
    }
    Timer {
        id: revealTimer
        interval: 900
        onTriggered: browser.revealHighlight = false
    }

    function enclosingScroll() {
        for (let item = browser.parent; item; item = item.parent) {
            if (item.hasOwnProperty("contentY") && item.hasOwnProperty("flickableDirection"))
                return item
        }
        return null
    }

    implicitWidth: 360
    implicitHeight: emptyCatalogue ? emptyColumn.implicitHeight
                                   : top.implicitHeight + unit + listFrame.naturalHeight

    // No catalogue yet: the title and the loading or failure state only.
    Column {
        id: emptyColumn
        visible: browser.emptyCatalogue
        width: browser.width
        spacing: browser.unit
        Text {
            width: parent.width
            text: browser.title
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: Theme.bodyText
        }
        EmptyServerList {
            objectName: "corvane-server-list-empty"
            width: parent.width
            status: Home.catalogStatus
            height: browser.fillHeight ? Math.max(implicitHeight, browser.height - y) : implicitHeight
            onRetry: Home.retry()
        }
    }

    Column {
        id: top
        visible: !browser.emptyCatalogue
        width: browser.width
        spacing: browser.unit

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, countText.implicitHeight)
            Text {
                id: titleText
                objectName: "corvane-server-browser-title"
                anchors.left: parent.left
                anchors.right: countText.left
                anchors.rightMargin: 8
                text: browser.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.titleMedium
                color: Theme.bodyText
            }
            Text {
                id: countText
                objectName: "corvane-server-browser-count"
                anchors.right: parent.right
                anchors.verticalCenter: titleText.verticalCenter
                text: String(Home.locations.count)
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }

        ServerSearchField {
            id: search
            objectName: "corvane-server-search"
            width: parent.width
            text: Home.searchText
            placeholderText: browser.l10n.searchLocation
            placeholderTextColor: Theme.mutedText
            color: Theme.bodyText
            font: browser.dense ? Theme.bodyMedium : Theme.bodyLarge
            leftPadding: LayoutMirroring.enabled ? (browser.dense ? 12 : 14) : searchIcon.width + 16
            rightPadding: LayoutMirroring.enabled ? searchIcon.width + 16 : (browser.dense ? 12 : 14)
            topPadding: browser.dense ? 10 : 13
            bottomPadding: browser.dense ? 10 : 13
            // Mirrored with the layout: the text starts beside the magnifier either way.
            horizontalAlignment: Text.AlignLeft
            onTextEdited: Home.searchText = text
            background: Rectangle {
                radius: 14
                color: Theme.fieldFill
                border.width: search.activeFocus ? 1.5 : 1
                border.color: search.activeFocus ? Theme.primary : Theme.fieldOutline
            }
            Icon {
                id: searchIcon
                x: LayoutMirroring.enabled ? parent.width - width - 12 : 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                variant: "rounded"
                size: 18
                color: Theme.mutedText
            }
        }

        ServerCategoryChips {
            objectName: "corvane-server-categories"
            visible: Home.categories.count > 0
            width: parent.width
            categories: Home.categories
            activeSlug: browser.activeCategory
            dense: browser.dense
            onChosen: slug => Home.categorySlug = slug
        }

        AutoLocationTile {
            objectName: "corvane-auto-location"
            visible: browser.activeCategory === "" && !browser.hasRecent
            width: parent.width
            selected: browser.selectedServerId === "auto"
            autoServerName: Home.autoServerName
            dense: browser.dense
            onTapped: browser.select("auto")
        }
    }

    // The list, lit for a moment after a reveal; bounded on the desktop page, filling the
    // dashboard's column, at most the view's height when the page scrolls. Rows are built only while
    // in view, from the controller's list itself.
    Item {
        id: listFrame
        objectName: "corvane-server-list-frame"
        visible: !browser.emptyCatalogue
        readonly property real naturalHeight: browser.fillHeight ? 0
            : browser.compact ? (browser.pageScroll ? Math.min(list.contentHeight, browser.pageScroll.height)
                                                    : list.contentHeight)
            : Math.min(list.contentHeight,
                       440 + (browser.measuring && list.headerItem ? list.headerItem.height : 0))
        y: top.height + browser.unit
        width: browser.width
        height: browser.fillHeight ? Math.max(0, browser.height - y) : naturalHeight

        ListView {
            id: list
            objectName: "corvane-server-list"
            width: parent.width
            height: parent.height
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            // Rows a little beyond the edges, so a short scroll never waits for a row.
            cacheBuffer: 240
            spacing: 4
            model: Home.locations
            section.property: "groupName"
            CorvaneScrollBar { flickable: list; shown: list.interactive }

            header: Column {
                objectName: "corvane-server-list-header"
                width: list.width
                height: browser.hasRecent ? implicitHeight + browser.spacing : 0
                visible: browser.hasRecent
                spacing: browser.unit / 2
                Text {
                    x: 16
                    width: parent.width - 32
                    text: browser.l10n.recent
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font: Theme.titleSmall
                    color: Theme.bodyText
                }
                ServerTile {
                    // Read again whenever the rows are replaced: the first rows after a start
                    // can come before the catalogue that gives them their flags.
                    readonly property var recent: browser.hasRecent && browser.recentRevision >= 0
                                                  ? Home.recentConnections.get(0) : ({})
                    objectName: "corvane-recent-connection-0"
                    width: parent.width
                    server: ({ id: "recent-" + (recent.serverId >= 0 ? recent.serverId : (recent.serverSlug || "")),
                               countryCode: recent.countryCode || "", flagEmoji: recent.flagEmoji || "" })
                    titleOverride: recent.serverName || ""
                    subtitleOverride: recent.protocolName || ""
                    dense: browser.dense
                    tappable: !Home.connectActionInFlight && !Home.disconnectInProgress
                    onTapped: Home.selectRecent(0)
                }
                Item { width: 1; height: browser.unit / 2 }
                AutoLocationTile {
                    objectName: "corvane-auto-location-in-list"
                    width: parent.width
                    selected: browser.selectedServerId === "auto"
                    autoServerName: Home.autoServerName
                    dense: browser.dense
                    onTapped: browser.select("auto")
                }
                Item { width: 1; height: browser.unit / 2 }
            }

            // A row, headed by its section's name when it starts one. Its content is built over
            // the next frames: a list replaced at once would otherwise hold one frame for every
            // row in view. Until built, the row keeps the height of the last one built.
            delegate: Item {
                id: row
                required property int index
                // Its roles, read by its content once built: a shell made when the list is
                // replaced copies none of them. `filtered` only rows of a filtered list carry.
                required property var model
                readonly property bool startsSection: index > 0 && ListView.section !== ListView.previousSection

                width: ListView.view.width
                height: body.item ? body.item.height : browser.rowHeightHint
                // A row let go while its content is still being built drops the build with it:
                // its context goes before the row itself does.
                Component.onDestruction: body.active = false

                Loader {
                    id: body
                    width: parent.width
                    asynchronous: true
                    onLoaded: if (!row.startsSection && row.index > 0 && !item.expanded) browser.rowHeightHint = item.height
                    sourceComponent: Column {
                        id: content
                        readonly property bool expanded: group.expanded
                        spacing: 0

                        function claimOpen() {
                            const id = browser.pendingOpenId
                            if (id === "" || browser.filtering) return
                            // A row of a list being replaced has no roles left.
                            for (const server of row.model.servers || []) {
                                if (server.id === id) {
                                    browser.pendingOpenId = ""
                                    browser.openLocation(row.model.key)
                                    return
                                }
                            }
                        }
                        Component.onCompleted: claimOpen()
                        Connections {
                            target: browser
                            function onPendingOpenIdChanged() { content.claimOpen() }
                        }

                        // Sections stand apart by the list's spacing, rows within one by the view's.
                        Item { width: 1; height: row.startsSection ? browser.spacing - 4 : 0 }
                        Text {
                            objectName: "corvane-server-section-heading"
                            visible: (row.index === 0 || row.startsSection) && text !== ""
                            x: 4
                            width: parent.width - 8
                            bottomPadding: 4
                            text: row.model.groupName
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            font.letterSpacing: 0.4
                            color: Theme.mutedText
                        }
                        ServerLocationGroupView {
                            id: group
                            width: parent.width
                            location: row.model.location
                            servers: row.model.servers
                            selectedServerId: browser.selectedServerId
                            dense: browser.dense
                            expanded: browser.isExpanded(row.model.key, row.model.filtered)
                            onSelectServer: id => browser.select(id)
                            onToggle: browser.toggleLocation(row.model.key)
                        }
                    }
                }
            }

            footer: EmptyServerList {
                objectName: "corvane-server-list-no-rows"
                visible: list.count === 0
                width: list.width
                height: visible ? implicitHeight : 0
                status: "ready"
            }
        }

        // Drawn only while lit: a page-tall outline costs a whole frame to raster.
        Rectangle {
            anchors.fill: parent
            visible: border.color.a > 0
            radius: browser.dense ? 14 : 16
            color: "transparent"
            border.width: 1.5
            border.color: browser.revealHighlight ? Theme.withAlpha("#0F8B7F", 0.45) : "transparent"
            Behavior on border.color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
        }
    }
}
