import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// A labelled text field of the report form; `lines` above 1 makes it a text area.
ColumnLayout {
    id: field

    property string label
    property string hint
    property int lines: 1
    property alias text: area.text
    property int inputMethodHints: Qt.ImhNone

    spacing: 6
    HelpText { Layout.fillWidth: true; text: field.label; font: Theme.labelLarge }
    TextArea {
        id: area
        objectName: field.objectName + "-input"
        Layout.fillWidth: true
        readonly property real lineHeight: fontMetrics.height
        Layout.preferredHeight: field.lines > 1
                                ? Math.min(Math.max(implicitHeight, 5 * lineHeight + 24), 8 * lineHeight + 24)
                                : 44
        enabled: field.enabled
        placeholderText: field.hint
        placeholderTextColor: Theme.mutedText
        color: Theme.bodyText
        font: Theme.bodyMedium
        wrapMode: field.lines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
        inputMethodHints: field.inputMethodHints
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        horizontalAlignment: Text.AlignLeft
        Keys.onReturnPressed: event => event.accepted = field.lines === 1
        Keys.onEnterPressed: event => event.accepted = field.lines === 1
        background: Rectangle {
            radius: 12
            color: Theme.fieldFill
            border.width: 1
            border.color: area.activeFocus ? Theme.primary : Theme.fieldOutline
            opacity: area.enabled ? 1 : 0.6
        }
        FontMetrics { id: fontMetrics; font: area.font }
    }
}
