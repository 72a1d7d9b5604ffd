import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// The dashboard's kill-switch row: its title and a switch. The switch shows the saved value;
// a flip asks the controller, and the new position stands once the controller saved it.
RowLayout {
    id: row

    property bool checked: false
    signal toggled(bool value)

    spacing: 12

    Icon {
        Layout.preferredWidth: size
        Layout.preferredHeight: size
        name: "shield"
        size: 20
        color: Theme.primary
    }
    Text {
        Layout.fillWidth: true
        text: CorvaneLocalization.l10n.killSwitch
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.titleSmall
        color: Theme.bodyText
    }
    CorvaneSwitch {
        id: control
        objectName: "corvane-dashboard-kill-switch"
        checked: row.checked
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.checked)
            row.toggled(wanted)
        }
    }
}
