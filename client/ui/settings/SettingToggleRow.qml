import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// A title and a switch; the switch shows the saved value and a flip asks for the new one.
RowLayout {
    id: row

    property string title
    property bool value
    property string switchName
    signal changed(bool value)

    spacing: 12
    Text {
        Layout.fillWidth: true
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.titleSmall
        color: Theme.bodyText
    }
    SavedSwitch {
        objectName: row.switchName
        value: row.value
        onChanged: (wanted) => row.changed(wanted)
    }
}
