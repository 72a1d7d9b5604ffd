import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// A one-line text field of the settings dialogs, in the theme's field colours.
TextField {
    id: field

    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    font: Theme.bodyMedium
    color: Theme.bodyText
    placeholderTextColor: Theme.mutedText
    selectByMouse: true
    background: Rectangle {
        implicitHeight: 42
        radius: 12
        color: Theme.fieldFill
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.primary : Theme.fieldOutline
        opacity: field.enabled ? 1 : 0.6
    }
}
