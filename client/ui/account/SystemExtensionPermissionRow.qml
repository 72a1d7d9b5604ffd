import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// One step of the setup walkthrough: its number (or a check mark once approved), its name and
// detail, and at the end the enable button, the wait ring, the approved word or a lock.
Rectangle {
    id: row

    // {engine, systemName, index, state} of the face's row.
    property var permission
    property string label
    property color teal: "#2DD4BF"
    property color deepTeal: "#0F766E"
    readonly property string state_: permission ? permission.state : "locked"
    readonly property bool active: state_ === "current" || state_ === "waiting"
    readonly property color accent: state_ === "locked" ? Theme.mutedText : teal
    readonly property var l10n: CorvaneLocalization.l10n

    signal enable()

    objectName: "corvane-system-extension-row-" + (permission ? permission.engine : "")
    implicitHeight: 48
    radius: 16
    color: active ? Theme.withAlpha(deepTeal, 0.10) : Theme.withAlpha(Theme.mutedSurface, 0.42)
    border.width: 1
    border.color: active ? Theme.withAlpha(teal, 0.58) : Theme.borderColor
    Behavior on color { ColorAnimation { duration: 180 } }
    Behavior on border.color { ColorAnimation { duration: 180 } }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 8
        spacing: 10
        Rectangle {
            width: 28
            height: 28
            radius: 14
            color: Theme.withAlpha(row.accent, 0.13)
            Icon {
                visible: row.state_ === "enabled"
                anchors.centerIn: parent
                name: "check"
                variant: "rounded"
                size: 17
                color: row.accent
            }
            Text {
                visible: row.state_ !== "enabled"
                anchors.centerIn: parent
                text: row.permission ? String(row.permission.index + 1) : ""
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Black
                color: row.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: row.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.bodyText
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: row.objectName + "-detail"
                Layout.fillWidth: true
                text: {
                    const name = row.permission ? row.permission.systemName : ""
                    switch (row.state_) {
                    case "enabled": return row.l10n.format("isEnabled", [name])
                    case "current": return name
                    case "waiting": return row.l10n.waitingForYouInSystemSettings
                    }
                    return row.l10n.availableAfterThePreviousPermission
                }
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodySmall
                color: row.accent
                horizontalAlignment: Text.AlignLeft
            }
        }
        Text {
            objectName: row.objectName + "-enabled"
            visible: row.state_ === "enabled"
            text: row.l10n.enabled
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: row.teal
        }
        Button {
            id: enableButton
            objectName: row.objectName + "-enable"
            visible: row.state_ === "current"
            Layout.preferredWidth: Math.min(178, row.width * 0.42)
            implicitHeight: 34
            onClicked: row.enable()
            contentItem: Text {
                text: row.l10n.format("enable", [row.label])
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font: Theme.labelLarge
                color: "white"
            }
            background: Rectangle {
                radius: 12
                color: enableButton.down ? Qt.darker(row.deepTeal, 1.2) : row.deepTeal
            }
        }
        RowLayout {
            objectName: row.objectName + "-waiting"
            visible: row.state_ === "waiting"
            spacing: 6
            Canvas {
                width: 16
                height: 16
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = row.teal
                    ctx.beginPath()
                    ctx.arc(8, 8, 7, 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    running: row.state_ === "waiting"
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                text: row.l10n.waiting
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.bodyText
            }
        }
        Icon {
            visible: row.state_ === "locked"
            name: "lock"
            variant: "rounded"
            size: 18
            color: row.accent
        }
    }
}
