import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The protocol test's progress card while a test runs: the protocol under test, the step it
// is on, the share of protocols done and the time the run has taken, which stands still while
// the system's permission prompt is open.
Rectangle {
    id: panel

    property string serverName
    property string currentProtocolLabel
    // preparing, waitingForVpnPermission, connecting, checkingRoute, downloading,
    // checkingStability or switching.
    property string phase: "preparing"
    property string keepAppOpenHint: CorvaneLocalization.l10n.keepAppAwake
    property int completedCount: 0
    property int totalCount: 1
    property bool stopping: false
    property ProtocolPickerColors colors: ProtocolPickerColors {}

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool waitingForPermission: phase === "waitingForVpnPermission"
    readonly property string phaseLabel: {
        if (stopping) return l10n.stoppingTestLabel
        if (completedCount === totalCount) return l10n.finishingTest
        switch (phase) {
        case "waitingForVpnPermission": return l10n.protocolTestWaitingForVpnPermission
        case "connecting": return l10n.connectingVerifyingVpn
        case "checkingRoute": return l10n.checkingVpnTraffic
        case "downloading": return l10n.checkingConnectionQuality
        case "checkingStability": return l10n.checkingConnectionStability
        case "switching": return currentProtocolLabel !== "" ? l10n.closingTestConnection : l10n.preparingNextProtocol
        }
        return l10n.preparingVpn
    }
    readonly property real fraction: totalCount > 0 ? completedCount / totalCount : 0
    readonly property string progressText: l10n.format("protocolTestProgress", [String(completedCount), String(totalCount)])
    readonly property string percentText: Display.formatPercent(fraction, CorvaneLocalization.language)
    // A test runs: the card is built with the sheet, so each run starts its own stopwatch.
    property bool active: true
    // The clock the stopwatch reads, in milliseconds.
    property var now: () => Date.now()
    // The stopwatch: time before the last start, and when it last started (0 while stopped).
    property real elapsedBeforeMs: 0
    property real runningSinceMs: 0
    property int elapsedSeconds: 0

    function tick() {
        const running = runningSinceMs > 0 ? now() - runningSinceMs : 0
        elapsedSeconds = Math.floor((elapsedBeforeMs + running) / 1000)
    }
    function syncStopwatch() {
        const running = active && !waitingForPermission
        if (!running && runningSinceMs > 0) {
            elapsedBeforeMs += now() - runningSinceMs
            runningSinceMs = 0
        } else if (running && runningSinceMs === 0) {
            runningSinceMs = now()
        }
        tick()
    }
    onWaitingForPermissionChanged: syncStopwatch()
    onActiveChanged: {
        if (active) {
            elapsedBeforeMs = 0
            runningSinceMs = 0
        }
        syncStopwatch()
    }
    Component.onCompleted: syncStopwatch()
    Timer {
        interval: 1000
        repeat: true
        running: panel.active
        onTriggered: panel.tick()
    }

    implicitHeight: content.implicitHeight + 32
    radius: 20
    color: colors.cardFill
    border.width: 1
    border.color: colors.line

    Column {
        id: content
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(texts.implicitHeight, 25)
            ProgressSpinner {
                id: spinner
                anchors.left: parent.left
                y: 3
                width: 22
                height: 22
                stroke: 2.4
                color: panel.colors.accent
                trackColor: panel.colors.line
            }
            Column {
                id: texts
                anchors.left: spinner.right
                anchors.leftMargin: 10
                anchors.right: percent.left
                anchors.rightMargin: 8
                spacing: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: subject.text + " " + phaseText.text
                Text {
                    id: subject
                    width: parent.width
                    text: panel.currentProtocolLabel !== "" ? panel.serverName + " · " + panel.currentProtocolLabel : panel.serverName
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: panel.colors.muted
                }
                Text {
                    id: phaseText
                    objectName: "corvane-protocol-test-phase"
                    width: parent.width
                    text: panel.phaseLabel
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: panel.colors.strong
                }
            }
            Text {
                id: percent
                objectName: "corvane-protocol-test-percent"
                anchors.right: parent.right
                text: panel.percentText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: panel.colors.accent
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "corvane-protocol-test-hint"
            width: parent.width
            text: panel.waitingForPermission && !panel.stopping ? panel.l10n.protocolTestReturnAfterVpnPermission
                                                                : panel.keepAppOpenHint
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: panel.colors.muted
        }
        Rectangle {
            width: parent.width
            height: 6
            radius: 20
            color: panel.colors.line
            Accessible.role: Accessible.ProgressBar
            Accessible.name: panel.progressText
            Rectangle {
                objectName: "corvane-protocol-test-bar"
                anchors.left: parent.left
                height: parent.height
                width: parent.width * panel.fraction
                radius: 20
                color: panel.colors.accent
            }
        }
        Flow {
            width: parent.width
            spacing: 12
            Text {
                objectName: "corvane-protocol-test-progress"
                text: panel.progressText
                textFormat: Text.PlainText
                font: Theme.labelMedium
                color: panel.colors.strong
            }
            Text {
                objectName: "corvane-protocol-test-elapsed"
                text: panel.l10n.format("elapsed", [Display.formatDuration(panel.elapsedSeconds)])
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: panel.colors.muted
            }
        }
    }
}
