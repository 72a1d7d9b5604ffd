import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The automatic location: the controller picks the fastest server; the subtitle names the
// one it would use now when known.
Rectangle {
    id: tile

    property bool selected: false
    property string autoServerName
    property bool dense: false

    readonly property var l10n: CorvaneLocalization.l10n

    signal tapped()

    implicitHeight: Math.max(48, row.implicitHeight + 2 * (dense ? 6 : 8))
    radius: 14
    color: selected ? Theme.withAlpha(Theme.primary, 0.08) : "transparent"
    border.width: selected ? 1.6 : 1
    border.color: selected ? Theme.primary : Theme.withAlpha(Theme.divider, 0.4)

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }

    RowLayout {
        id: row
        x: 14
        width: tile.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Icon {
            name: "bolt"
            variant: "rounded"
            size: tile.dense ? 18 : 20
            color: Theme.primary
        }
        Column {
            Layout.fillWidth: true
            spacing: 1
            Text {
                objectName: "corvane-auto-location-title"
                width: parent.width
                text: tile.l10n.auto
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.bodyText
            }
            Text {
                objectName: "corvane-auto-location-subtitle"
                width: parent.width
                text: tile.autoServerName !== ""
                      ? tile.l10n.format("fastestRightNow", [tile.autoServerName])
                      : tile.l10n.letCorvaneChooseTheFastestLocation
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }
        Icon {
            objectName: "corvane-auto-location-check"
            visible: tile.selected
            name: "check_circle"
            size: 20
            color: Theme.primary
        }
    }
}
