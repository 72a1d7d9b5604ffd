import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// The speed-test page: the test panel with its gauge and action button, the four result
// cards and the note on what is measured. It measures the route the machine's traffic takes;
// the route hint says whether that is the VPN.
Item {
    id: page

    // The displayed connection state ("connected", "connecting", ...).
    property string connectionState: "disconnected"
    // The page's own test unless the host hands one in; it ends with the page.
    property SpeedTestModel speedTest: SpeedTestModel {}

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool wide: width >= 720
    // Narrow, at most what the panel holds inside its insets, so the gauge, its hub and the
    // button below stay centred in a window of any width.
    readonly property real gaugeDiameter: wide ? 210 : Math.max(0, Math.min(320, width - 2 * 20))
    readonly property real needleWidth: wide ? 3 : 4
    readonly property real hubDiameter: wide ? 10 : 14
    readonly property bool running: speedTest.running

    function dash(number, key) {
        return speedTest.hasResult ? l10n.format(key, [String(number)]) : "\u2014"
    }

    implicitHeight: content.implicitHeight
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        id: content
        anchors.top: parent.top
        anchors.left: parent.left
        width: page.wide ? Math.min(page.width, 1040) : page.width
        spacing: page.wide ? 12 : 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "corvane-speed-test-title"
                Layout.fillWidth: true
                text: page.l10n.speedTest
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headlineSmall
                color: Theme.bodyText
            }
            Text {
                objectName: "corvane-speed-test-subtitle"
                Layout.fillWidth: true
                text: page.l10n.checkTheThroughputOfYourVpn
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.mutedText
            }
        }

        Panel {
            id: testPanel
            objectName: "corvane-speed-test-panel"
            Layout.fillWidth: true
            radius: 24
            insets: page.wide ? 16 : 20

            ColumnLayout {
                spacing: page.wide ? 10 : 16

                GridLayout {
                    Layout.fillWidth: true
                    columns: testPanel.width - 2 * testPanel.insets < 420 ? 1 : 2
                    columnSpacing: 12
                    rowSpacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Icon {
                            name: "speed"
                            size: 22
                            color: Theme.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: page.l10n.networkSpeedTest
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: page.wide ? Theme.titleSmall : Theme.titleMedium
                                color: Theme.bodyText
                            }
                            Text {
                                objectName: "corvane-speed-test-route"
                                Layout.fillWidth: true
                                text: page.connectionState === "connected"
                                      ? page.l10n.testingActiveVpnRoute
                                      : page.l10n.connectVpnFirstForVpnSpeed
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font: Theme.bodySmall
                                color: page.connectionState === "connected" ? Theme.green : Theme.mutedText
                            }
                        }
                    }

                    RowLayout {
                        objectName: "corvane-speed-test-status"
                        Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                        spacing: 6
                        Rectangle {
                            objectName: "corvane-speed-test-status-dot"
                            width: 8
                            height: 8
                            radius: 4
                            color: page.running ? Theme.amber
                                 : speedTest.phase === SpeedTestModel.Failed ? Theme.rose
                                 : speedTest.phase === SpeedTestModel.Done ? Theme.green
                                 : Theme.withAlpha(Theme.mutedText, 0.4)
                        }
                        Text {
                            objectName: "corvane-speed-test-status-label"
                            text: page.l10n[speedTest.phaseLabelKey]
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            font: Theme.labelLarge
                            color: Theme.bodyText
                        }
                    }
                }

                Item {
                    id: gauge
                    objectName: "corvane-speed-test-gauge"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: page.gaugeDiameter
                    implicitHeight: page.gaugeDiameter

                    SpeedGaugePainter {
                        anchors.fill: parent
                        value: speedTest.gaugeFraction
                    }

                    Item {
                        objectName: "corvane-speed-test-needle"
                        anchors.fill: parent
                        rotation: speedTest.gaugeFraction * 270 - 135
                        Rectangle {
                            objectName: "corvane-speed-test-needle-bar"
                            width: page.needleWidth
                            height: 0.375 * page.gaugeDiameter
                            radius: width / 2
                            x: (page.gaugeDiameter - width) / 2
                            y: page.gaugeDiameter / 2 - 0.2125 * page.gaugeDiameter - height / 2
                            color: Theme.bodyText
                        }
                    }

                    Rectangle {
                        anchors.centerIn: parent
                        width: page.hubDiameter
                        height: page.hubDiameter
                        radius: width / 2
                        color: Theme.bodyText
                    }

                    Column {
                        id: readout
                        // The resting needle runs down to the lower left at 45 degrees, through
                        // where the phase line's start would stand: the line is lowered until its
                        // top is clear of it by 6 (only as far as the needle reaches).
                        readonly property real clearTop: Math.min(phaseLine.width / 2,
                                                                  0.4 * 0.7072 * page.gaugeDiameter) + 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: Math.max(0, Math.min(0.1375 * page.gaugeDiameter,
                                                                   page.gaugeDiameter / 2 - height - clearTop))
                        spacing: 2

                        Row {
                            id: phaseLine
                            objectName: "corvane-speed-test-phase"
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 4
                            Icon {
                                name: speedTest.phaseIcon
                                size: 14
                                color: Theme.mutedText
                            }
                            Text {
                                objectName: "corvane-speed-test-phase-word"
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.l10n[speedTest.phaseWordKey]
                                textFormat: Text.PlainText
                                font.family: Theme.labelSmall.family
                                font.weight: Theme.labelSmall.weight
                                font.pixelSize: Theme.labelSmall.pixelSize
                                font.letterSpacing: 1
                                color: Theme.mutedText
                            }
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 4
                            Text {
                                objectName: "corvane-speed-test-reading"
                                text: String(speedTest.reading)
                                textFormat: Text.PlainText
                                font: page.wide ? Theme.headlineMedium : Theme.displaySmall
                                color: Theme.bodyText
                            }
                            Text {
                                objectName: "corvane-speed-test-unit"
                                anchors.baseline: parent.children[0].baseline
                                text: speedTest.unit
                                textFormat: Text.PlainText
                                font: Theme.bodyMedium
                                color: Theme.mutedText
                            }
                        }
                    }
                }

                Text {
                    objectName: "corvane-speed-test-error"
                    Layout.fillWidth: true
                    visible: speedTest.errorKey !== ""
                    text: speedTest.errorKey !== "" ? page.l10n[speedTest.errorKey] : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.bodyMedium
                    color: Theme.rose
                }

                Button {
                    id: action
                    objectName: "corvane-speed-test-action"
                    Layout.alignment: Qt.AlignHCenter
                    readonly property string iconName: page.running ? "stop"
                        : speedTest.phase === SpeedTestModel.Done ? "refresh" : "play_arrow"
                    text: page.running ? page.l10n.stopTest
                        : speedTest.phase === SpeedTestModel.Done ? page.l10n.testAgain
                        : speedTest.phase === SpeedTestModel.Failed ? page.l10n.tryAgain
                        : page.l10n.startTest
                    onClicked: page.running ? speedTest.stop() : speedTest.start()
                    leftPadding: 22
                    rightPadding: 22
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: height / 2
                        color: page.running ? Theme.rose : Theme.indigo
                        opacity: action.down ? 0.85 : 1
                        border.width: action.visualFocus ? 3 : 0
                        border.color: Theme.primary
                    }
                    contentItem: Row {
                        spacing: 8
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: action.iconName
                            size: 18
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.text
                            textFormat: Text.PlainText
                            font: Theme.labelLarge
                            color: "white"
                        }
                    }
                }
            }
        }

        Grid {
            id: results
            objectName: "corvane-speed-test-results"
            Layout.fillWidth: true
            readonly property bool compactCards: page.wide || width < 520
            readonly property real aspect: page.wide ? 3.9 : (width < 520 ? 2.35 : 1.8)
            readonly property real gap: page.wide || width < 520 ? 8 : 12
            readonly property real cellWidth: Math.max(0, (width - (columns - 1) * gap) / columns)
            columns: page.wide ? 4 : 2
            spacing: gap
            Layout.preferredHeight: Math.ceil(4 / columns) * (cellWidth / aspect) + (Math.ceil(4 / columns) - 1) * gap

            Repeater {
                model: [
                    { key: "ping", label: page.l10n.ping, icon: "network_ping", color: "#6366F1",
                      value: page.dash(speedTest.latencyMs, "ms") },
                    { key: "jitter", label: page.l10n.jitter, icon: "bubble_chart", color: "#8B5CF6",
                      value: page.dash(speedTest.jitterMs, "ms") },
                    { key: "download", label: page.l10n.download, icon: "arrow_downward", color: "#10B981",
                      value: page.dash(speedTest.downloadMbps, "mbps") },
                    { key: "upload", label: page.l10n.upload, icon: "arrow_upward", color: "#0EA5E9",
                      value: page.dash(speedTest.uploadMbps, "mbps") }
                ]
                ResultCard {
                    required property var modelData
                    objectName: "corvane-speed-test-result-" + modelData.key
                    width: results.cellWidth
                    height: results.cellWidth / results.aspect
                    compact: results.compactCards
                    label: modelData.label
                    value: modelData.value
                    icon: modelData.icon
                    color: modelData.color
                }
            }
        }

        Panel {
            objectName: "corvane-speed-test-about"
            Layout.fillWidth: true
            radius: 24
            insets: 16

            ColumnLayout {
                spacing: 8
                RowLayout {
                    spacing: 8
                    Icon {
                        name: "speed"
                        size: 20
                        color: Theme.primary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: page.l10n.aboutThisTest
                        textFormat: Text.PlainText
                        font: page.wide ? Theme.titleSmall : Theme.titleMedium
                        color: Theme.bodyText
                    }
                }
                Text {
                    objectName: "corvane-speed-test-note"
                    Layout.fillWidth: true
                    text: page.l10n.format("mvpTestTargetResultsMeasureThe", [speedTest.endpointLabel])
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: page.wide ? 4 : 1000
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: Theme.mutedText
                }
            }
        }
    }
}
