import QtQuick
import Corvane.Home
import Corvane.Views

// The dashboard destination over the controller's face.
DashboardPageView {
    id: page

    // Set by the shell: the compact-layout flag, and the height the compact viewport publishes
    // (not a number when none encloses the page).
    property real mobilePageHeight: NaN

    // The destinations as the controller counts them.
    readonly property int navSpeedTest: 1
    readonly property int navSettings: 3

    viewportHeight: mobilePageHeight
    connectionState: Home.connectionStateName
    verificationAttempt: Home.verificationAttempt > 0 ? Home.verificationAttempt : null
    verificationStepCount: Home.verificationStepCount
    elapsedSeconds: Home.elapsedSeconds
    // The shown address; while a lookup is pending or running, the checking text.
    publicIpText: Home.publicIp !== "" ? Home.publicIp
                  : Home.publicIpChecking ? CorvaneLocalization.l10n.checking : "\u2014"
    showRotatingIp: Home.showRotatingIp
    protocolLabel: Home.liveProtocolLabel
    dnsModeLabel: Home.dnsProtectionModeLabel
    dnsFeatures: Home.dnsFeatureStatuses
    activeServer: Home.activeServer
    autoLocationActive: Home.autoLocationActive
    // The catalogue decides, not the rows a search leaves.
    hasServers: Home.serverCount > 0
    catalogStatus: Home.catalogStatus
    killSwitch: !!Home.preferences.killSwitch

    onToggleConnection: Home.toggleConnection()
    onOpenServerPicker: Home.openServerList()
    onRevealSelectedLocation: {
        if (page.embeddedBrowser && page.embeddedBrowser.revealSelectedServer)
            page.embeddedBrowser.revealSelectedServer()
        Home.refreshCatalogIfDue()
    }
    onRetryCatalog: Home.retry()
    onOpenSpeedTest: Home.setNav(navSpeedTest)
    onOpenSettings: Home.setNav(navSettings)
    onOpenProtocolPicker: Home.openProtocolPicker()
    onKillSwitchToggled: (value) => Home.setKillSwitch(value)
}
