import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The help screens' buttons: "filled" (teal), "outlined", "text" or "tonal", with an optional
// leading icon.
Button {
    id: button

    property string kind: "filled"
    property string iconName
    property color accent: Theme.primary

    implicitHeight: 40
    leftPadding: 14
    rightPadding: 14
    hoverEnabled: true

    contentItem: Row {
        spacing: 6
        layoutDirection: button.mirrored ? Qt.RightToLeft : Qt.LeftToRight
        Icon {
            visible: button.iconName !== ""
            name: button.iconName
            variant: "rounded"
            size: 18
            anchors.verticalCenter: parent.verticalCenter
            color: button.kind === "filled" ? "white" : button.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: Theme.labelLarge
            color: button.kind === "filled" ? "white" : button.accent
            opacity: button.enabled ? 1 : 0.6
        }
    }
    background: Rectangle {
        radius: 14
        color: button.kind === "filled"
               ? (button.enabled ? button.accent : Theme.withAlpha(button.accent, 0.5))
               : button.kind === "tonal" ? Theme.withAlpha(button.accent, 0.12)
               : button.hovered ? Theme.withAlpha(button.accent, 0.08) : "transparent"
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: Theme.borderColor
    }
}
