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
    property real iconSize: 18
    // A glyph that points along the reading direction (send) is turned over when mirrored.
    property bool iconFollowsDirection: false

    implicitHeight: 40
    leftPadding: 14
    rightPadding: 14
    hoverEnabled: true

    // Centred, so a button wider than its label keeps the label in its middle.
    contentItem: Item {
        implicitWidth: (button.iconName !== "" ? button.iconSize + 6 : 0) + label.implicitWidth
        implicitHeight: Math.max(button.iconSize, label.implicitHeight)
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            layoutDirection: button.mirrored ? Qt.RightToLeft : Qt.LeftToRight
            Icon {
                visible: button.iconName !== ""
                name: button.iconName
                variant: "rounded"
                size: button.iconSize
                anchors.verticalCenter: parent.verticalCenter
                color: button.kind === "filled" ? "white" : button.accent
                transform: Scale {
                    origin.x: button.iconSize / 2
                    xScale: button.iconFollowsDirection && button.mirrored ? -1 : 1
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                // A label longer than the button ends in an ellipsis.
                width: Math.min(implicitWidth, Math.max(0, button.availableWidth
                                                        - (button.iconName !== "" ? button.iconSize + 6 : 0)))
                elide: Text.ElideRight
                text: button.text
                textFormat: Text.PlainText
                font: Theme.labelLarge
                color: button.kind === "filled" ? "white" : button.accent
                opacity: button.enabled ? 1 : 0.6
            }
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
