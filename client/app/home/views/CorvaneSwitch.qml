import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's switch: a teal track when on, a muted one when off, a white knob, and an accent
// ring while the keyboard is on it.
Switch {
    id: control

    padding: 4
    // Its size is the track's: the switch shows no text of its own.
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 24
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.withAlpha(Theme.mutedText, 0.3)
        opacity: control.enabled ? 1 : 0.5
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 3
            x: control.checked !== control.mirrored ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.withAlpha(Theme.primary, 0.5)
            visible: control.visualFocus
        }
    }
    contentItem: Item {}
}
