import QtQuick
import Corvane.Views
import Corvane.Home

// Holds the place of a page that is not built yet: its title and icon on a card.
Item {
    id: page

    property string pageKey
    property bool compact: false

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var titles: ({
        "dashboard": "dashboard", "servers": "locations", "connectFailure": "unableToConnect",
        "speedTest": "speedTest", "security": "security", "settings": "settings",
        "help": "help", "account": "signIn"
    })
    readonly property var icons: ({
        "dashboard": "shield", "servers": "public", "connectFailure": "error_outline",
        "speedTest": "speed", "security": "lock", "settings": "settings", "help": "help_outline",
        "account": "person"
    })

    implicitHeight: card.implicitHeight
    implicitWidth: 320

    Panel {
        id: card
        objectName: "corvane-placeholder-" + page.pageKey
        width: page.width
        insets: 24
        Column {
            spacing: 12
            Icon {
                anchors.left: parent.left
                name: page.icons[page.pageKey] || "widgets"
                variant: "rounded"
                size: 40
                color: Theme.primary
            }
            Text {
                objectName: "corvane-placeholder-title"
                width: parent.width
                text: page.l10n[page.titles[page.pageKey] || "dashboard"]
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headlineSmall
                color: Theme.bodyText
            }
            // Until the dashboard and the server browser arrive, their place lists the
            // catalogue's locations, so what the control plane serves can be seen.
            Column {
                objectName: "corvane-placeholder-locations"
                width: parent.width
                spacing: 6
                visible: page.pageKey === "dashboard" || page.pageKey === "servers"
                Repeater {
                    model: page.pageKey === "dashboard" || page.pageKey === "servers"
                           ? (Home.locations || null) : null
                    Row {
                        required property var location
                        anchors.left: parent.left
                        spacing: 10
                        CountryFlagBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            height: 20
                            radius: 4
                            countryCode: location.countryCode || ""
                            flagEmoji: location.flagEmoji || ""
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: location.displayName || ""
                            textFormat: Text.PlainText
                            font: Theme.titleMedium
                            color: Theme.bodyText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: location.subtitle || ""
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: Theme.mutedText
                        }
                    }
                }
            }
        }
    }
}
