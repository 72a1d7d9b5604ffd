import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views

// A labelled field of the sign-in panel, with an optional text button at the label's end and
// an optional icon button inside the field's end.
ColumnLayout {
    id: field

    property string label
    property string hint
    property alias text: input.text
    property alias echoMode: input.echoMode
    property string trailingText
    property string endIcon
    signal endIconClicked()

    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: field.label
            textFormat: Text.PlainText
            font: Theme.labelLarge
            color: Theme.bodyText
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            visible: field.trailingText !== ""
            text: field.trailingText
            textFormat: Text.PlainText
            font: Theme.labelMedium
            color: "#6366F1"
        }
    }
    TextField {
        id: input
        objectName: field.objectName + "-input"
        Layout.fillWidth: true
        implicitHeight: 44
        readonly property bool rightToLeft: field.LayoutMirroring.enabled
        leftPadding: field.endIcon !== "" && rightToLeft ? 44 : 12
        rightPadding: field.endIcon !== "" && !rightToLeft ? 44 : 12
        placeholderText: field.hint
        placeholderTextColor: Theme.mutedText
        color: Theme.bodyText
        font: Theme.bodyMedium
        passwordCharacter: "\u2022"
        horizontalAlignment: Text.AlignLeft
        background: Rectangle {
            radius: 12
            color: Theme.fieldFill
            border.width: 1
            border.color: input.activeFocus ? "#6366F1" : Theme.fieldOutline
        }
        Icon {
            visible: field.endIcon !== ""
            objectName: field.objectName + "-reveal"
            name: field.endIcon
            variant: "rounded"
            size: 20
            color: Theme.mutedText
            x: input.rightToLeft ? 12 : input.width - width - 12
            anchors.verticalCenter: parent.verticalCenter
            TapHandler { onTapped: field.endIconClicked() }
        }
    }
}
