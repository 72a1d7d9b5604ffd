import QtQuick
import Corvane.Views

// A flat button that is only its text, in the theme's accent, with a soft face while pressed:
// the "Try again" of a failed catalogue load, wherever it stands.
PlainButton {
    id: button

    flat: true
    font: Theme.labelLarge
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: Theme.dark ? Theme.tertiary : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 10
        color: button.down ? Theme.withAlpha(Theme.primary, 0.12) : "transparent"
    }
}
