import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// A labelled drop-down: shows the item whose value is `value`; a choice reports its value.
ColumnLayout {
    id: select

    property string label
    property string value
    // [{ value, label }]
    property var items: []
    signal chosen(string value)

    spacing: 6
    HelpText { Layout.fillWidth: true; text: select.label; font: Theme.labelLarge }
    CorvaneComboBox {
        id: box
        objectName: select.objectName + "-box"
        Layout.fillWidth: true
        model: select.items
        textRole: "label"
        valueRole: "value"
        currentIndex: select.items.findIndex(item => item.value === select.value)
        onActivated: index => select.chosen(select.items[index].value)
    }
}
