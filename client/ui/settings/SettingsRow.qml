import QtQuick
import QtQuick.Layouts
import Corvane.Views

// A labelled row with its control: the control at the line's end from 560 pixels up, under
// the text below that.
Item {
    id: row

    property string title
    property string subtitle
    property string icon
    // The row's control.
    default property alias trailing: holder.data

    readonly property bool wide: width >= 560
    readonly property real inset: icon !== "" ? 6 : 0
    // The controls end where the switches of the tinted security cards do, 10 inside the
    // section, so every control of the page shares one end edge.
    readonly property real endInset: 10
    readonly property Item control: holder.children.length > 0 ? holder.children[0] : null

    implicitHeight: grid.implicitHeight + 8

    GridLayout {
        id: grid
        x: row.LayoutMirroring.enabled ? row.endInset : row.inset
        y: 4
        width: row.width - row.inset - row.endInset
        columns: row.wide ? 3 : 2
        columnSpacing: 12
        rowSpacing: 8

        SettingsLeadingIcon {
            visible: row.icon !== ""
            icon: row.icon
            compact: true
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.columnSpan: row.icon !== "" ? 1 : (row.wide ? 2 : 2)
            spacing: 2
            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.titleSmall
                color: Theme.bodyText
            }
            Text {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }
        Item {
            id: holder
            Layout.column: row.wide ? 2 : (row.icon !== "" ? 1 : 0)
            Layout.row: row.wide ? 0 : 1
            Layout.alignment: row.wide ? (Qt.AlignRight | Qt.AlignVCenter) : Qt.AlignLeft
            implicitWidth: row.control ? row.control.implicitWidth : 0
            implicitHeight: row.control ? row.control.implicitHeight : 0
        }
    }
}
