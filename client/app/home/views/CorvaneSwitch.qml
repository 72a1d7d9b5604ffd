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
    indicator: SwitchTrack {
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        mirrored: control.mirrored
        focusRing: control.visualFocus
        opacity: control.enabled ? 1 : 0.5
    }
    contentItem: Item {}
}
