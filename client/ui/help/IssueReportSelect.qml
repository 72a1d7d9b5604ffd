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
    ComboBox {
        id: box
        objectName: select.objectName + "-box"
        Layout.fillWidth: true
        implicitHeight: 44
        model: select.items
        textRole: "label"
        valueRole: "value"
        currentIndex: select.items.findIndex(item => item.value === select.value)
        font: Theme.bodyMedium
        onActivated: index => select.chosen(select.items[index].value)
        background: Rectangle {
            radius: 12
            color: Theme.fieldFill
            border.width: 1
            border.color: box.activeFocus ? Theme.primary : Theme.fieldOutline
            opacity: box.enabled ? 1 : 0.6
        }
        contentItem: Text {
            leftPadding: 12
            rightPadding: 12
            text: box.displayText
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.bodyText
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
        }
    }
}
