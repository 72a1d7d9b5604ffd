import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// An outlined button reading the current choice, with a down arrow.
Button {
    id: button

    property string label

    flat: true
    implicitWidth: Math.min(260, content.implicitWidth + 28)
    contentItem: RowLayout {
        id: content
        spacing: 6
        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: 200
            text: button.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.labelLarge
            color: Theme.bodyText
        }
        Icon {
            name: "keyboard_arrow_down"
            variant: "rounded"
            size: 18
            color: Theme.mutedText
        }
    }
    background: Rectangle {
        radius: 12
        color: button.hovered ? Theme.withAlpha(Theme.primary, 0.06) : "transparent"
        border.width: 1
        border.color: Theme.borderColor
    }
}
