import QtQuick
import Corvane.Views

// One DNS filter as a pill: green when on, muted when off.
Rectangle {
    id: chip

    property string label
    property bool enabledFeature: false
    property bool compact: false
    readonly property color tint: enabledFeature ? Qt.color("#059669") : Theme.mutedText

    implicitWidth: text.implicitWidth + (compact ? 16 : 18)
    implicitHeight: text.implicitHeight + (compact ? 6 : 8)
    radius: height / 2
    color: Theme.withAlpha(tint, enabledFeature ? 0.14 : 0.08)
    border.width: 1
    border.color: Theme.withAlpha(tint, 0.22)

    Text {
        id: text
        objectName: "label"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - (chip.compact ? 16 : 18))
        text: chip.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: DashboardFonts.chip
        color: chip.enabledFeature ? Theme.blend("#047857", "#6EE7B7") : Theme.mutedText
    }
}
