import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// An outlined or filled button of the settings screens, optionally in the error colours, with
// an optional glyph before its text that a small spinner replaces while `busy`.
Button {
    id: button

    property bool filled: false
    property bool danger: false
    property string glyph
    property bool busy: false
    readonly property color tone: danger ? Theme.red : Theme.primary
    readonly property color ink: button.filled ? "white" : (button.danger ? Theme.red : Theme.bodyText)

    leftPadding: 16
    rightPadding: 16
    topPadding: 9
    bottomPadding: 9
    contentItem: Row {
        spacing: 6
        opacity: button.enabled || button.busy ? 1 : 0.5
        Item {
            objectName: "spinner"
            visible: button.busy
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            RotationAnimator on rotation {
                running: button.busy
                from: 0; to: 360; duration: 900; loops: Animation.Infinite
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.withAlpha(button.ink, 0.35)
            }
            Rectangle {
                width: 5; height: 5; radius: 2.5
                x: parent.width / 2 - 2.5
                color: button.ink
            }
        }
        Icon {
            visible: button.glyph !== "" && !button.busy
            name: button.glyph
            variant: "rounded"
            size: 18
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            anchors.verticalCenter: parent.verticalCenter
            font: Theme.labelLarge
            color: button.ink
        }
    }
    background: Rectangle {
        radius: 12
        color: button.filled ? (button.hovered ? Qt.darker(button.tone, 1.1) : button.tone)
               : (button.hovered ? Theme.withAlpha(button.tone, 0.06) : "transparent")
        border.width: button.filled ? 0 : 1
        border.color: button.danger ? Theme.withAlpha(Theme.red, 0.35) : Theme.borderColor
        opacity: button.enabled || button.busy ? 1 : 0.6
    }
}
