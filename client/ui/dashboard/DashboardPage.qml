import QtQuick
import Corvane.Home
import Corvane.Views

// The dashboard destination over the controller's face: the connect-failure page while a
// failure is held, else the dashboard.
Item {
    id: destination

    // The compact-layout flag of the home page and the height its compact viewport publishes.
    property bool compact: false
    property real viewportHeight: Infinity
    property Component browser: null

    readonly property var failure: Home.connectFailure
    readonly property bool failureShown: !!failure && !!failure.present

    implicitHeight: failureShown ? failurePage.implicitHeight : dashboard.implicitHeight

    ConnectFailurePageView {
        id: failurePage
        objectName: "corvane-connect-failure-page"
        visible: destination.failureShown
        width: parent.width
        failure: destination.failureShown ? destination.failure : ({ reason: "attemptFailed" })
        onRetry: Home.retryConnectFailure()
        onDismiss: Home.dismissConnectFailure()
        onChooseServer: Home.openServerList()
        onOpenHelp: Home.openHelpFromConnectFailure()
    }

    DashboardPageView {
        id: dashboard
        objectName: "corvane-dashboard-page"
        visible: !destination.failureShown
        width: parent.width
        height: parent.height
        compact: destination.compact
        viewportHeight: destination.viewportHeight
        browser: destination.browser
        connectionState: Home.connectionStateName
        verificationAttempt: Home.verificationAttempt > 0 ? Home.verificationAttempt : null
        verificationStepCount: Home.verificationStepCount
        elapsedSeconds: Home.elapsedSeconds
        publicIpText: Home.publicIpText
        showRotatingIp: Home.showRotatingIp
        protocolLabel: Home.liveProtocolLabel
        dnsModeLabel: Home.dnsProtectionModeLabel
        dnsFeatures: Home.dnsFeatureStatuses
        activeServer: Home.activeServer
        autoLocationActive: Home.autoLocationActive
        hasServers: Home.hasServers
        catalogStatus: Home.catalogStatus
        killSwitch: !!Home.preferences.killSwitch
        onToggleConnection: Home.toggleConnection()
        onOpenServerPicker: Home.openServerList()
        onRevealSelectedLocation: Home.refreshCatalogIfDue()
        onRetryCatalog: Home.retry()
        onOpenSpeedTest: Home.openSpeedTest()
        onOpenSettings: Home.openSettings()
        onOpenProtocolPicker: Home.openProtocolPicker()
        onKillSwitchToggled: (value) => Home.setKillSwitch(value)
    }
}
