import QtQuick
import Corvane.Views
import "DashboardRules.js" as Rules

// The round connect / disconnect / cancel button with its state row and subtitle. It is always
// enabled: every press goes to the controller, which decides what the press means.
Column {
    id: toggle

    property string connectionState: "disconnected"
    property var verificationAttempt: null
    property int verificationStepCount: 0
    property string protocolLabel
    property bool compact: false
    property bool focused: false
    signal toggled()

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property real areaSize: compact ? 146 : 196
    readonly property real buttonSize: compact ? 122 : 168
    readonly property real innerSize: compact ? 82 : 122
    readonly property real iconSize: compact ? 38 : 58
    readonly property bool connected: connectionState === "connected"
    // A hidden or minimised window shows no rings; their animation would only cost frames.
    readonly property bool onScreen: Window.visibility !== Window.Hidden
                                     && Window.visibility !== Window.Minimized
    readonly property bool busy: Rules.isBusy(connectionState)
    readonly property var face: Rules.buttonFace(connectionState, Theme.dark, Theme.borderColor)
    readonly property color stateColor: Rules.stateColor(connectionState) || Theme.mutedText

    spacing: compact ? 8 : 16

    // The pulse runs only while connected (and on screen) and starts from the beginning each
    // time.
    function syncAnimation() {
        pulse.stop()
        ring0.scale = 1
        ring1.scale = 1
        ring0.opacity = 0
        ring1.opacity = 0
        if (connected && onScreen)
            pulse.start()
    }
    onConnectedChanged: syncAnimation()
    onOnScreenChanged: syncAnimation()
    Component.onCompleted: syncAnimation()

    // For a change beneath the rings that moves nothing, such as the glow's new colour.
    function retakeUnderlay() {
        underlay.retake()
    }

    Item {
        id: area
        objectName: "corvane-connect-toggle-area"
        width: toggle.areaSize
        height: toggle.areaSize
        anchors.horizontalCenter: parent.horizontalCenter

        // The rings grow and fade with an ease-out curve, restarting every 2 seconds. The
        // animations drive the rings' own properties, so a frame runs no script.
        ParallelAnimation {
            id: pulse
            objectName: "corvane-connect-pulse"
            loops: Animation.Infinite
            NumberAnimation { target: ring0; property: "scale"; from: 1; to: 1.42; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring0; property: "opacity"; from: 0.35; to: 0; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring1; property: "scale"; from: 1; to: 1.6; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring1; property: "opacity"; from: 0.25; to: 0; duration: 2000; easing.type: Easing.OutCubic }
        }

        // While the rings run, what lies beneath them is one picture, so each frame repaints
        // that and the rings rather than every layer under them.
        UnderlaySnapshot {
            id: underlay
            objectName: "corvane-connect-pulse-underlay"
            // The colours beneath blend over a theme switch.
            readonly property real darkness: Theme.darkness
            anchors.centerIn: parent
            width: Math.ceil(toggle.buttonSize * 1.6) + 2
            height: width
            visible: toggle.connected && toggle.onScreen
            enabled: false
            onDarknessChanged: retake()
        }

        component PulseRing: Rectangle {
            anchors.centerIn: parent
            width: toggle.buttonSize
            height: width
            radius: width / 2
            visible: toggle.connected
            opacity: 0
        }
        PulseRing {
            id: ring0
            objectName: "corvane-connect-pulse-0"
            color: Theme.withAlpha(Theme.green, 0.30)
        }
        PulseRing {
            id: ring1
            objectName: "corvane-connect-pulse-1"
            color: Theme.withAlpha(Theme.green, 0.20)
        }

        // While the rings run beneath it, the button with its shadow is one picture, drawn again
        // only when something of it changes rather than layer by layer every frame.
        Item {
            id: faceLayer
            objectName: "corvane-connect-toggle-face"
            readonly property real blurSize: toggle.compact ? 18 : 24
            x: (area.width - toggle.buttonSize) / 2 - blurSize
            y: (area.height - toggle.buttonSize) / 2 - blurSize
            width: toggle.buttonSize + 2 * blurSize
            height: width
            layer.enabled: toggle.connected && toggle.onScreen

            SoftShadowPainter {
                anchors.fill: parent
                blur: faceLayer.blurSize
                offsetY: toggle.compact ? 10 : 14
                radius: toggle.buttonSize / 2
                color: Theme.withAlpha(toggle.face.from, toggle.connected || toggle.busy ? 0.22 : 0.08)
                enabled: false
            }

            Rectangle {
                id: button
                objectName: "corvane-connect-toggle"
                anchors.centerIn: parent
                width: toggle.buttonSize
                height: width
                radius: width / 2
                activeFocusOnTab: true
                border.width: 6
                border.color: toggle.face.ring
                gradient: Gradient {
                    GradientStop { position: 0; color: toggle.face.from }
                    GradientStop { position: 1; color: toggle.face.to }
                }

                Accessible.role: Accessible.Button
                Accessible.name: stateLabel.text
                Accessible.description: subtitle.text
                Accessible.onPressAction: toggle.toggled()
                Keys.onReturnPressed: toggle.toggled()
                Keys.onEnterPressed: toggle.toggled()
                Keys.onSpacePressed: toggle.toggled()
                onActiveFocusChanged: {
                    if (toggle.focused !== activeFocus)
                        toggle.focused = activeFocus
                }

                TapHandler {
                    onTapped: toggle.toggled()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: toggle.innerSize
                    height: width
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, Theme.dark && !toggle.connected && !toggle.busy ? 0.04 : 0.12)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.14)
                }
            }
        }

        // Above the picture rather than in it: a glyph drawn into a picture of its own comes out
        // with other edges than on the window.
        Icon {
            id: powerIcon
            objectName: "corvane-connect-toggle-icon"
            anchors.centerIn: parent
            name: "power_settings_new"
            size: toggle.iconSize
            color: toggle.face.whiteIcon ? "white" : Theme.mutedText
            rotation: toggle.connectionState === "connecting"
                      || toggle.connectionState === "verifying" ? 360 : 0
            Behavior on rotation {
                NumberAnimation {
                    duration: toggle.connected ? 600 : 2000
                    easing.type: Easing.Linear
                }
            }
        }

        Rectangle {
            objectName: "connection-toggle-focus-ring"
            anchors.fill: parent
            visible: toggle.focused
            color: "transparent"
            radius: width / 2
            border.width: 3
            border.color: Theme.primary
            enabled: false
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        Rectangle {
            objectName: "corvane-connection-state-dot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: toggle.connectionState === "disconnected" ? Theme.withAlpha(Theme.mutedText, 0.4)
                                                             : toggle.stateColor
        }
        Text {
            id: stateLabel
            objectName: "corvane-connection-state"
            text: Rules.stateLabel(toggle.connectionState, toggle.l10n)
            textFormat: Text.PlainText
            font.family: Theme.labelSmall.family
            font.pixelSize: Theme.labelSmall.pixelSize
            font.weight: Theme.labelSmall.weight
            font.letterSpacing: 1.6
            color: toggle.stateColor
        }
    }

    Text {
        id: subtitle
        objectName: "corvane-connection-subtitle"
        width: toggle.width
        horizontalAlignment: Text.AlignHCenter
        text: Rules.subtitle(toggle.connectionState, toggle.protocolLabel,
                             toggle.verificationAttempt, toggle.verificationStepCount, toggle.l10n)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.bodyMedium
        color: Theme.mutedText
    }
}
