import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// A switch that shows a saved value: a flip reports the wanted value and springs back to the
// saved one, which moves once the controller has stored the change.
CorvaneSwitch {
    id: control

    property bool value
    signal changed(bool value)

    checked: value
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.value)
        control.changed(wanted)
    }
}
