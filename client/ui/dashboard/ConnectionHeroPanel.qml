import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The top of the dashboard: glow and toggle in a box of fixed height, then the active-server
// strip. The desktop arrangement always uses the small toggle.
ColumnLayout {
    id: hero

    property bool compact: false
    property bool compactHero: false
    property string connectionState: "disconnected"
    property var verificationAttempt: null
    property int verificationStepCount: 0
    property string protocolLabel
    property var activeServer: null
    property bool hasServers: false
    property string catalogStatus: "ready"
    property bool autoLocationActive: false
    signal toggleConnection()
    signal retryCatalog()
    signal serverTapped()

    readonly property bool smallToggle: !compact || compactHero

    spacing: 0

    Item {
        Layout.preferredHeight: hero.smallToggle ? 0 : 12
    }
    Item {
        objectName: "corvane-hero-box"
        Layout.fillWidth: true
        Layout.preferredHeight: !hero.smallToggle ? 260 : hero.compact ? 192 : 196

        ConnectionGlow {
            anchors.horizontalCenter: parent.horizontalCenter
            y: toggle.y + (toggle.areaSize - height) / 2
            connectionState: hero.connectionState
            compact: hero.smallToggle
            onPainted: toggle.retakeUnderlay()
        }
        ConnectionToggle {
            id: toggle
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            connectionState: hero.connectionState
            verificationAttempt: hero.verificationAttempt
            verificationStepCount: hero.verificationStepCount
            protocolLabel: hero.protocolLabel
            compact: hero.smallToggle
            onToggled: hero.toggleConnection()
        }
    }
    Item {
        Layout.preferredHeight: hero.smallToggle ? 6 : 12
    }
    ActiveServerStrip {
        objectName: "corvane-active-server"
        Layout.fillWidth: true
        compact: hero.compact
        server: hero.activeServer
        hasServers: hero.hasServers
        catalogStatus: hero.catalogStatus
        autoLocationActive: hero.autoLocationActive
        onRetry: hero.retryCatalog()
        onTapped: hero.serverTapped()
    }
}
