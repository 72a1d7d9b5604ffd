import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Views

// The compatibility-region sheet: Automatic first, then the backend's regions. A tile closes
// the sheet with its code ("" for Automatic); dismissing it chooses nothing. It rises from
// the bottom edge and scrolls when the regions do not fit.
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
    height: parent ? Math.min(implicitHeight, parent.height - 48) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    topPadding: 12
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 24
    // Square at the bottom edge, rounded above.
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Theme.surface
            border.color: Theme.borderColor
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: Theme.surface
        }
    }

    contentItem: Flickable {
        implicitHeight: content.implicitHeight
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            // The overlay is outside the root view's mirroring.
            LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: parent.width
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 6
                implicitWidth: 36
                implicitHeight: 4
                radius: 2
                color: Theme.borderColor
            }
            Text {
                Layout.fillWidth: true
                text: CorvaneLocalization.l10n.connectionCompatibility
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font: Theme.titleMedium
                color: Theme.bodyText
            }
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                text: CorvaneLocalization.l10n.chooseARegionToHelpAuto
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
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
}
