import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's button: outlined, or filled in the accent (`filled`), in the error colours with
// `danger`; an optional glyph before the text, which a small ring replaces while `busy`.
// Return and Enter press it like Space.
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
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Row {
        spacing: 6
        opacity: button.enabled || button.busy ? 1 : 0.5
        BusyRing {
            objectName: "spinner"
            visible: button.busy
            running: button.busy
            size: 16
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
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
        color: button.filled ? (button.down ? Qt.darker(button.tone, 1.2)
                                : button.hovered ? Qt.darker(button.tone, 1.1) : button.tone)
               : (button.hovered || button.down ? Theme.withAlpha(button.tone, 0.08) : "transparent")
        border.width: button.filled ? 0 : 1
        border.color: button.danger ? Theme.withAlpha(Theme.red, 0.35) : Theme.borderColor
        opacity: button.enabled || button.busy ? 1 : 0.6
        // The keyboard's focus, in the accent, outside the button's edge.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.withAlpha(Theme.primary, 0.55)
            visible: button.visualFocus
        }
    }
}
