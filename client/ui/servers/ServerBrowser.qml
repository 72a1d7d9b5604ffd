import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
import Corvane.Home

// The location list: heading with the number of rows shown, search, category chips, the most
// recent connection, the automatic location and the locations by section, each with its exact
// servers. It keeps view state only (which locations are open, the reveal highlight); the
// catalogue, the search, the category and the selection are the controller's, through Home.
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
    readonly property bool emptyCatalogue: Home.serverCount === 0 && Home.catalogStatus !== "ready"
    readonly property bool measuring: hasRecent && !fillHeight && !compact
    // Keys of the locations the user opened, as a set.
    property var expandedKeys: ({})
    property bool revealHighlight: false
    // Rows and sections as plain lists, rebuilt whenever the controller's list changes.
    property var rows: []
    readonly property var sections: {
        const list = [], byName = {}
        for (const row of rows) {
            const name = row.location.groupName || ""
            if (byName[name] === undefined) {
                byName[name] = list.length
                list.push({ name: name, rows: [] })
            }
            list[byName[name]].rows.push(row)
        }
        return list
    }

    // A tap on any row: the browser's host may close itself after it.
    signal serverSelected(string id)

    function readRows() {
        const list = []
        for (let i = 0; i < Home.locations.count; ++i) list.push(Home.locations.get(i))
        rows = list
        syncExpandedLocations()
    }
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
    function isExpanded(key) {
        return filtering || !!expandedKeys[key]
    }
    // Open rows stay open while they exist; the row of a selected exact server is always open.
    function syncExpandedLocations() {
        if (filtering) return
        const next = {}
        for (const row of rows) {
            if (row.servers.length === 0) continue
            if (expandedKeys[row.key]) next[row.key] = true
            for (const server of row.servers)
                if (server.id === selectedServerId) next[row.key] = true
        }
        expandedKeys = next
    }
    // Clears the search and the category, opens the selected exact server's location and
    // lights the list up for a moment. The automatic location is never revealed.
    function revealSelectedServer() {
        if (selectedServerId === "" || selectedServerId === "auto") return
        Home.searchText = ""
        Home.categorySlug = ""
        readRows()
        let found = false
        const next = Object.assign({}, expandedKeys)
        for (const row of rows) {
            if (row.location.id === selectedServerId) found = true
            for (const server of row.servers) {
                if (server.id === selectedServerId) {
                    next[row.key] = true
                    found = true
                }
            }
        }
        if (!found) return
        expandedKeys = next
        revealHighlight = true
        revealTimer.restart()
    }

    onSelectedServerIdChanged: syncExpandedLocations()
    onFilteringChanged: syncExpandedLocations()
    Component.onCompleted: readRows()
    Connections {
        target: Home.locations
        function onModelReset() { browser.readRows() }
    }
    Timer {
        id: revealTimer
        interval: 900
        onTriggered: browser.revealHighlight = false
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
                text: String(browser.rows.length)
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }

        TextField {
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
            horizontalAlignment: LayoutMirroring.enabled ? Text.AlignRight : Text.AlignLeft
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
    // dashboard's column, at its full height when the page scrolls.
    Rectangle {
        id: listFrame
        objectName: "corvane-server-list-frame"
        visible: !browser.emptyCatalogue
        readonly property real naturalHeight: browser.fillHeight ? 0
            : browser.compact ? listColumn.implicitHeight
            : Math.min(listColumn.implicitHeight, 440 + (browser.measuring ? header.height : 0))
        y: top.height + browser.unit
        width: browser.width
        height: browser.fillHeight ? Math.max(0, browser.height - y) : naturalHeight
        radius: browser.dense ? 14 : 16
        color: "transparent"
        border.width: 1.5
        border.color: browser.revealHighlight ? Theme.withAlpha("#0F8B7F", 0.45) : "transparent"
        Behavior on border.color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }

        Flickable {
            id: flick
            objectName: "corvane-server-list"
            anchors.fill: parent
            clip: true
            interactive: !browser.compact && contentHeight > height
            contentWidth: width
            contentHeight: listColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: flick.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Column {
                id: listColumn
                width: flick.width
                spacing: browser.dense ? 6 : 10

                Column {
                    id: header
                    objectName: "corvane-server-list-header"
                    visible: browser.hasRecent
                    width: parent.width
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
                        readonly property var recent: browser.hasRecent ? Home.recentConnections.get(0) : ({})
                        objectName: "corvane-recent-connection-0"
                        width: parent.width
                        server: ({ id: "recent-" + (recent.serverId >= 0 ? recent.serverId : (recent.serverSlug || "")),
                                   countryCode: recent.countryCode || "", flagEmoji: recent.flagEmoji || "" })
                        titleOverride: recent.serverName || ""
                        subtitleOverride: recent.protocolName || ""
                        showLatency: false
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

                Repeater {
                    model: browser.sections
                    delegate: Column {
                        required property var modelData
                        required property int index
                        objectName: "corvane-server-section-" + index
                        width: listColumn.width
                        spacing: 4
                        Text {
                            objectName: "corvane-server-section-heading"
                            visible: text !== ""
                            x: 4
                            width: parent.width - 8
                            text: modelData.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            font.letterSpacing: 0.4
                            color: Theme.mutedText
                        }
                        Repeater {
                            model: modelData.rows
                            delegate: ServerLocationGroupView {
                                required property var modelData
                                width: listColumn.width
                                group: modelData
                                selectedServerId: browser.selectedServerId
                                dense: browser.dense
                                expanded: browser.isExpanded(modelData.key)
                                onSelectServer: id => browser.select(id)
                                onToggle: browser.toggleLocation(modelData.key)
                            }
                        }
                    }
                }

                EmptyServerList {
                    objectName: "corvane-server-list-no-rows"
                    visible: browser.sections.length === 0
                    width: listColumn.width
                    status: "ready"
                }
            }
        }
    }
}
