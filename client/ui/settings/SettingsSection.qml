import QtQuick
import QtQuick.Layouts
import Corvane.Views

// A titled card of the settings page: title, optional subtitle, a divider, then the rows.
Panel {
    id: section

    property string title
    property string subtitle
    default property alias rows: body.data

    radius: 24

    ColumnLayout {
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: section.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 16, weight: Font.ExtraBold })
            color: Theme.bodyText
        }
        Text {
            Layout.fillWidth: true
            visible: section.subtitle !== ""
            text: section.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.mutedText
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            implicitHeight: 1
            color: Theme.borderColor
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 6
        }
    }
}
