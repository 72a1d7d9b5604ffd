import QtQuick
import Corvane.Views

// The strip's try-again button after a failed catalogue load, built when first shown.
PlainButton {
    id: button

    objectName: "corvane-active-server-retry"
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
