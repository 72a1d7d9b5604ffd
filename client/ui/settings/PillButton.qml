import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// An outlined or filled button of the settings screens, optionally in the error colours.
Button {
    id: button

    property bool filled: false
    property bool danger: false
    readonly property color tone: danger ? Theme.red : Theme.primary

    leftPadding: 16
    rightPadding: 16
    topPadding: 9
    bottomPadding: 9
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: Theme.labelLarge
        color: button.filled ? "white" : (button.danger ? Theme.red : Theme.bodyText)
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: 12
        color: button.filled ? (button.hovered ? Qt.darker(button.tone, 1.1) : button.tone)
               : (button.hovered ? Theme.withAlpha(button.tone, 0.06) : "transparent")
        border.width: button.filled ? 0 : 1
        border.color: button.danger ? Theme.withAlpha(Theme.red, 0.35) : Theme.borderColor
        opacity: button.enabled ? 1 : 0.6
    }
}
