import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The compact arrangement's way to the speed test: one full-width tappable tile.
Rectangle {
    id: tile

    signal tapped()

    objectName: "corvane-dashboard-speed-test"
    implicitHeight: 56
    radius: 16
    color: Theme.mutedSurface
    border.width: 1
    border.color: Theme.borderColor

    TapHandler {
        onTapped: tile.tapped()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Icon {
            Layout.preferredWidth: size
            Layout.preferredHeight: size
            name: "speed"
            size: 22
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: CorvaneLocalization.l10n.speedTest
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.titleSmall
            color: Theme.bodyText
        }
        Icon {
            Layout.preferredWidth: size
            Layout.preferredHeight: size
            name: CorvaneLocalization.rightToLeft ? "chevron_left" : "chevron_right"
            size: 22
            color: Theme.mutedText
        }
    }
}
