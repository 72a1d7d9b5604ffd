import QtQuick
import Corvane.Views

// Holds the place of a page that is not built yet: its title and icon on a card.
Item {
    id: page

    property string pageKey
    property bool compact: false

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var titles: ({
        "dashboard": "dashboard", "servers": "locations", "connectFailure": "unableToConnect",
        "speedTest": "speedTest", "security": "security", "settings": "settings",
        "help": "help", "account": "signIn", "systemExtension": "security"
    })
    readonly property var icons: ({
        "dashboard": "shield", "servers": "public", "connectFailure": "error_outline",
        "speedTest": "speed", "security": "lock", "settings": "settings", "help": "help_outline",
        "account": "person", "systemExtension": "extension"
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
        }
    }
}
