import QtQuick
import Corvane.Views

// The kill-switch row's switch: it shows `saved`, and a flip asks with `asked` while the
// position returns to `saved` until the controller has saved the new one.
CorvaneSwitch {
    id: control

    property bool saved: false
    signal asked(bool value)

    objectName: "corvane-dashboard-kill-switch"
    checked: saved
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.saved)
        control.asked(wanted)
    }
}
