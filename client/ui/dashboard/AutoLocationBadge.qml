import QtQuick
import Corvane.Views

// The pill that marks a location chosen by Auto.
Rectangle {
    objectName: "corvane-auto-location-badge"
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Theme.withAlpha(Theme.primary, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "bolt"
            size: 12
            color: Theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: CorvaneLocalization.l10n["auto"]
            textFormat: Text.PlainText
            font: Theme.labelSmall
            color: Theme.primary
        }
    }
}
