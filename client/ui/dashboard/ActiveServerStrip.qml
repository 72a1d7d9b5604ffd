import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The chosen location under the toggle: flag, name, country and latency, or the catalogue's
// state when there is nothing to show. The whole strip is one tap target, except while the
// try-again button is shown.
Rectangle {
    id: strip

    property bool compact: false
    // displayName, dashboardLocationName, countryName, countryCode, flagEmoji, latencyLabel;
    // null or empty without a server.
    property var server: null
    property bool hasServers: false
    property string catalogStatus: "ready"
    property bool autoLocationActive: false
    signal retry()
    signal tapped()

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool hasServer: server !== null && server !== undefined && server.id !== undefined
                                      && String(server.id) !== ""
    readonly property bool showsRetry: !hasServer && !hasServers && catalogStatus === "unavailable"
    readonly property bool showsSpinner: !hasServer && !hasServers && catalogStatus === "loading"
    readonly property string emptyLabel: catalogStatus === "loading" ? l10n.loadingLocations
                                         : catalogStatus === "unavailable" ? l10n.couldNotLoadServers
                                         : l10n.noLocationsAvailable

    implicitHeight: layout.implicitHeight + 20
    radius: 16
    color: Theme.mutedSurface
    border.width: 1
    border.color: Theme.borderColor

    // In the Tab order after the toggle; while the try-again button shows, the button takes it.
    activeFocusOnTab: !showsRetry
    Keys.onReturnPressed: strip.tapped()
    Keys.onEnterPressed: strip.tapped()
    Keys.onSpacePressed: strip.tapped()

    TapHandler {
        enabled: !strip.showsRetry
        onTapped: strip.tapped()
    }
    // Always enabled, the cursor following the state instead: Qt 6.4 leaves a hover handler
    // that starts disabled out of hover for good, so a strip first built offering its retry
    // never showed the hand once a server came.
    HoverHandler {
        cursorShape: strip.showsRetry ? Qt.ArrowCursor : Qt.PointingHandCursor
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            readonly property real side: strip.compact ? 48 : 36
            Layout.preferredWidth: side
            Layout.preferredHeight: side
            radius: 10
            color: Theme.surface
            border.width: 1
            border.color: Theme.borderColor
            CountryFlagBadge {
                objectName: "corvane-active-server-flag"
                anchors.centerIn: parent
                visible: strip.hasServer
                height: strip.compact ? 28 : 22
                width: height * 1.38
                countryCode: strip.hasServer ? (strip.server.countryCode || "") : ""
                flagEmoji: strip.hasServer ? (strip.server.flagEmoji || "") : ""
            }
            Icon {
                anchors.centerIn: parent
                visible: !strip.hasServer
                name: "explore"
                size: 20
                color: Theme.mutedText
            }
        }

        // A column that stacks, not a layout: a layout laid out while the row was still narrow
        // kept the height of the title wrapped there once the row had its width.
        Column {
            id: textColumn
            Layout.fillWidth: true
            // The texts' natural widths must not size the row: the subtitle's text depends on
            // the width it gets.
            Layout.preferredWidth: 1
            Layout.preferredHeight: implicitHeight
            spacing: 2
            Item {
                width: textColumn.width
                height: implicitHeight
                implicitHeight: Math.max(title.implicitHeight, autoBadge.visible ? autoBadge.implicitHeight : 0)
                Text {
                    id: title
                    objectName: "corvane-active-server-title"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    // Measured unwrapped: a wrapping text's own implicit width follows its width.
                    width: Math.min(Math.ceil(titleMetrics.advanceWidth) + 1,
                                    parent.width - (autoBadge.visible ? autoBadge.width + 6 : 0))
                    text: strip.hasServer ? String(strip.server.dashboardLocationName || "")
                                          : strip.hasServers ? strip.l10n.chooseALocation
                                                             : strip.emptyLabel
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: strip.hasServer ? 2 : 4
                    elide: Text.ElideRight
                    font.family: Theme.titleSmall.family
                    font.pixelSize: Theme.titleSmall.pixelSize
                    font.weight: Font.Bold
                    color: Theme.bodyText
                }
                TextMetrics {
                    id: titleMetrics
                    text: title.text
                    font: title.font
                }
                AutoLocationBadge {
                    id: autoBadge
                    anchors.left: title.right
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: strip.autoLocationActive && strip.hasServer
                }
            }
            Text {
                id: subtitle
                objectName: "corvane-active-server-subtitle"
                width: textColumn.width
                visible: strip.hasServer
                readonly property string latency: strip.hasServer ? String(strip.server.latencyLabel || "") : ""
                readonly property string full: strip.hasServer
                    ? String(strip.server.countryName || "") + " \u00b7 " + latency : ""
                // The raw country code stands in for a country name that does not fit.
                text: metrics.advanceWidth(full) <= textColumn.width || !strip.hasServer
                      ? full : String(strip.server.countryCode || "") + " \u00b7 " + latency
                textFormat: Text.PlainText
                // Under the title, whichever way the language reads.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodySmall
                color: Theme.mutedText
                FontMetrics {
                    id: metrics
                    font: subtitle.font
                }
            }
        }

        BusyRing {
            objectName: "corvane-active-server-loading"
            visible: strip.showsSpinner
            running: visible
            size: 20
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Loader {
            active: strip.showsRetry
            visible: active
            source: "ActiveServerRetryButton.qml"
            onLoaded: {
                item.text = Qt.binding(() => strip.l10n.tryAgain)
                item.clicked.connect(strip.retry)
            }
        }
        Rectangle {
            objectName: "corvane-active-server-chevron"
            visible: !strip.showsSpinner && !strip.showsRetry && strip.compact
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            radius: 12
            color: Theme.primary
            Icon {
                anchors.centerIn: parent
                name: CorvaneLocalization.rightToLeft
                      ? "chevron_left" : "chevron_right"
                size: 22
                color: "white"
            }
        }
        Text {
            objectName: "corvane-active-server-selected"
            visible: !strip.showsSpinner && !strip.showsRetry && !strip.compact && strip.hasServer
            text: strip.l10n.selected
            textFormat: Text.PlainText
            font: Theme.labelSmall
            color: Theme.mutedText
        }
    }

    Rectangle {
        objectName: "corvane-active-server-focus-ring"
        anchors.fill: parent
        visible: strip.activeFocus
        radius: strip.radius
        color: "transparent"
        border.width: 3
        border.color: Theme.primary
    }
}
