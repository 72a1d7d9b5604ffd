import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// A switch that shows a saved value: a flip reports the wanted value and springs back to the
// saved one, which moves once the controller has stored the change.
Switch {
    id: control

    property bool value
    signal changed(bool value)

    checked: value
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.value)
        control.changed(wanted)
    }

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 24
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.withAlpha(Theme.mutedText, 0.3)
        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 3
            x: control.checked !== control.mirrored ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
