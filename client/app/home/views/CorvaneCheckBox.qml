import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's check box: a rounded box filled in the accent with a white tick when checked, its
// text in the interface typeface beside it (at the start edge, mirrored for right-to-left).
CheckBox {
    id: control

    font: Theme.bodyMedium
    spacing: 10
    padding: 2

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.mirrored ? control.width - width - control.leftPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 6
        color: control.checked ? Theme.primary : Theme.fieldFill
        border.width: control.checked ? 0 : 1.5
        border.color: control.visualFocus ? Theme.primary : Theme.fieldOutline
        opacity: control.enabled ? 1 : 0.5
        Icon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            variant: "rounded"
            size: 16
            color: "white"
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: Theme.withAlpha(Theme.primary, 0.5)
            visible: control.visualFocus
        }
    }
    contentItem: Text {
        leftPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
        rightPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: control.font
        color: Theme.bodyText
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        opacity: control.enabled ? 1 : 0.5
    }
}
