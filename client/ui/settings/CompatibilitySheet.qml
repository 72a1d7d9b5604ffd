import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// The compatibility-region sheet: Automatic first, then the backend's regions. A tile closes
// the sheet with its code ("" for Automatic); dismissing it chooses nothing.
Popup {
    id: sheet
    objectName: "corvane-compatibility-sheet"

    property var options: []
    property string noted
    signal chosen(string code)

    function openWith(code) {
        noted = code
        open()
    }

    parent: T.Overlay.overlay
    modal: true
    width: parent ? Math.min(parent.width, 480) : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 20
    background: Rectangle { color: Theme.surface; radius: 24 }

    contentItem: ColumnLayout {
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 4
            radius: 2
            color: Theme.borderColor
        }
        Text {
            Layout.fillWidth: true
            text: CorvaneLocalization.l10n.connectionCompatibility
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: Theme.bodyText
        }
        Text {
            Layout.fillWidth: true
            text: CorvaneLocalization.l10n.chooseARegionToHelpAuto
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.mutedText
        }
        ChoiceTile {
            Layout.fillWidth: true
            objectName: "corvane-protocol-" + title
            title: CorvaneLocalization.l10n.automatic
            subtitle: CorvaneLocalization.l10n.useTheCurrentNetworkConditions
            selected: sheet.noted === ""
            onTapped: { sheet.close(); sheet.chosen("") }
        }
        Repeater {
            model: sheet.options
            ChoiceTile {
                required property var modelData
                Layout.fillWidth: true
                objectName: "corvane-protocol-" + title
                title: modelData.label
                selected: sheet.noted !== "" && modelData.countryCode === sheet.noted
                onTapped: { sheet.close(); sheet.chosen(modelData.countryCode) }
            }
        }
    }
}
