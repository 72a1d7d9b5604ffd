import QtQuick
import QtQuick.Layouts
import Corvane.Views
import "DashboardRules.js" as Rules

// The dashboard: the connection hero, the statistics and, on the desktop, the kill-switch row
// beside the location browser; in the compact arrangement a speed-test tile instead. It holds
// no connection data: the host sets every value and acts on every signal.
Item {
    id: page

    property bool compact: false
    property string connectionState: "disconnected"
    property var verificationAttempt: null
    property int verificationStepCount: 0
    property int elapsedSeconds: 0
    property string publicIpText: "\u2014"
    property bool showRotatingIp: false
    property string protocolLabel
    property string dnsModeLabel
    property var dnsFeatures: []
    property var activeServer: null
    property bool autoLocationActive: false
    property bool hasServers: false
    property string catalogStatus: "ready"
    property bool killSwitch: false
    // The height the compact viewport publishes; not a number when none encloses the page.
    property real viewportHeight: NaN
    // The location browser the desktop column embeds.
    property Component browser: null
    // Whether the window has drawn its first frame: the kill switch is built after it.
    property bool firstFrameDrawn: true
    // The browser the desktop column shows, while it does.
    property Item embeddedBrowser: null

    signal toggleConnection()
    signal openServerPicker()
    signal revealSelectedLocation()
    signal retryCatalog()
    signal openSpeedTest()
    signal openSettings()
    signal openProtocolPicker()
    signal killSwitchToggled(bool value)

    readonly property var density: Rules.mobileDensity(viewportHeight)
    // The location column needs room beside the hero; a narrower desktop window leaves it out
    // (the hero's server strip opens the full list instead) rather than drawing it over the hero.
    readonly property bool browserColumnShown: width === 0 || width >= 292 + 16 + 360

    implicitHeight: arrangement.implicitHeight
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    component Hero: ConnectionHeroPanel {
        connectionState: page.connectionState
        verificationAttempt: page.verificationAttempt
        verificationStepCount: page.verificationStepCount
        protocolLabel: page.protocolLabel
        activeServer: page.activeServer
        hasServers: page.hasServers
        catalogStatus: page.catalogStatus
        autoLocationActive: page.autoLocationActive
        onToggleConnection: page.toggleConnection()
        onRetryCatalog: page.retryCatalog()
    }
    component Stats: StatCards {
        connectionState: page.connectionState
        elapsedSeconds: page.elapsedSeconds
        publicIpText: page.publicIpText
        showRotatingIp: page.showRotatingIp
        protocolLabel: page.protocolLabel
        dnsModeLabel: page.dnsModeLabel
        dnsFeatures: page.dnsFeatures
        onOpenProtocolPicker: page.openProtocolPicker()
        onOpenDnsSettings: page.openSettings()
    }

    Loader {
        id: arrangement
        width: page.width
        height: page.compact ? Math.max(implicitHeight, isFinite(page.viewportHeight) ? page.viewportHeight : 0)
                             : (page.height > 0 ? page.height : implicitHeight)
        sourceComponent: page.compact ? compactArrangement : desktopArrangement
    }

    Component {
        id: desktopArrangement
        RowLayout {
            objectName: "corvane-dashboard-desktop"
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Hero {
                    objectName: "corvane-dashboard-hero"
                    Layout.fillWidth: true
                    compact: false
                    onServerTapped: page.browserColumnShown ? page.revealSelectedLocation()
                                                            : page.openServerPicker()
                }
                Item { Layout.preferredHeight: 6 }
                Stats {
                    objectName: "corvane-dashboard-stats"
                    Layout.fillWidth: true
                    dense: true
                }
                Item { Layout.preferredHeight: 8 }
                Panel {
                    objectName: "corvane-dashboard-kill-switch-panel"
                    Layout.fillWidth: true
                    insets: 14
                    radius: 20
                    KillSwitchRow {
                        checked: page.killSwitch
                        live: page.firstFrameDrawn
                        onToggled: (value) => page.killSwitchToggled(value)
                    }
                }
            }

            Panel {
                objectName: "corvane-dashboard-locations"
                visible: page.browserColumnShown
                Layout.preferredWidth: 292
                Layout.fillHeight: true
                Layout.minimumHeight: page.height > 0 ? 0 : 620
                Layout.alignment: Qt.AlignTop
                insets: 14
                radius: 24
                Item {
                    height: parent.height
                    Text {
                        objectName: "corvane-dashboard-locations-title"
                        visible: page.browser === null
                        width: parent.width
                        text: CorvaneLocalization.l10n.locations
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.titleMedium
                        color: Theme.bodyText
                    }
                    Loader {
                        objectName: "corvane-dashboard-browser"
                        anchors.fill: parent
                        // A hidden column keeps no list to follow the catalogue.
                        active: page.browserColumnShown
                        sourceComponent: page.browser
                        // The column is the list's whole height; it scrolls inside it.
                        onLoaded: {
                            item.fillHeight = true
                            item.dense = true
                            page.embeddedBrowser = item
                        }
                    }
                }
            }
        }
    }

    Component {
        id: compactArrangement
        ColumnLayout {
            objectName: "corvane-dashboard-compact"
            spacing: 0

            Item { Layout.fillHeight: true; Layout.minimumHeight: page.density.sectionGap }
            Hero {
                objectName: "corvane-dashboard-hero-compact"
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                Layout.alignment: Qt.AlignHCenter
                compact: true
                compactHero: page.density.compactHero
                onServerTapped: page.openServerPicker()
            }
            Item { Layout.fillHeight: true; Layout.minimumHeight: page.density.sectionGap }
            Stats {
                objectName: "corvane-dashboard-stats-compact"
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                Layout.alignment: Qt.AlignHCenter
                dense: page.density.compactStats
            }
            Item { Layout.preferredHeight: page.density.sectionGap }
            DashboardSpeedTestTile {
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                Layout.alignment: Qt.AlignHCenter
                onTapped: page.openSpeedTest()
            }
        }
    }
}
