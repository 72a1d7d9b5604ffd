import QtQuick
import Corvane.Views

// The pill that opens and closes a location's exact servers; it never selects the location.
Rectangle {
    id: toggle

    property int count: 0
    property bool expanded: false
    property bool dense: false

    readonly property var l10n: CorvaneLocalization.l10n

    signal toggled()

    implicitWidth: row.implicitWidth + 2 * (dense ? 5 : 7)
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: mouse.containsMouse ? Theme.withAlpha(Theme.mutedText, 0.1) : "transparent"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Text {
            objectName: "corvane-exact-server-toggle-label"
            anchors.verticalCenter: parent.verticalCenter
            text: toggle.l10n.format("locationsUi", [String(toggle.count)])
            textFormat: Text.PlainText
            font: Theme.labelSmall
            color: Theme.mutedText
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: toggle.expanded ? "expand_less" : "expand_more"
            variant: "rounded"
            size: 17
            color: Theme.mutedText
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled()
    }
    CorvaneToolTip { shown: mouse.containsMouse; text: toggle.expanded ? toggle.l10n.hideExactServers : toggle.l10n.chooseAnExactServer; delay: 600 }
}
