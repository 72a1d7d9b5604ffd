import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
import Corvane.Home

// The page the home page shows while the user chooses a location: a back button, the heading
// and the browser on a card. Every selection closes the page.
Item {
    id: page

    property string pageKey: "servers"
    property bool compact: false

    readonly property var l10n: CorvaneLocalization.l10n

    implicitWidth: 720
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: Math.min(page.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Row {
            width: parent.width
            spacing: 4
            ToolButton {
                id: back
                objectName: "corvane-server-select-back"
                anchors.verticalCenter: parent.verticalCenter
                contentItem: Icon {
                    name: LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
                    variant: "rounded"
                    size: 22
                    color: Theme.bodyText
                }
                background: Rectangle {
                    radius: 12
                    color: back.hovered ? Theme.withAlpha(Theme.mutedText, 0.12) : "transparent"
                }
                onClicked: Home.closeServerList()
            }
            Text {
                objectName: "corvane-server-select-heading"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - back.width - 4
                text: page.l10n.chooseALocation
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.headlineSmall
                color: Theme.bodyText
            }
        }

        Panel {
            width: parent.width
            insets: 16
            radius: 24
            ServerBrowser {
                objectName: "corvane-server-browser"
                title: page.l10n.locations
                fillHeight: false
                compact: page.compact
                dense: false
                onServerSelected: Home.closeServerList()
            }
        }
    }
}
