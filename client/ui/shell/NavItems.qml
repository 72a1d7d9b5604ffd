pragma Singleton
import QtQuick

// The home page's destinations in their order, with the icons of their navigation items.
// The numbers are the destinations' order, as the controller counts them.
QtObject {
    readonly property var names: ["dashboard", "speedtest", "security", "settings", "help"]
    readonly property int dashboard: 0
    readonly property int speedtest: 1
    readonly property int security: 2
    readonly property int settings: 3
    readonly property int help: 4

    // The sidebar's items; the bottom bar leaves out the speed test.
    readonly property var items: [
        { nav: 0, icon: "shield", variant: "rounded", label: "dashboard" },
        { nav: 1, icon: "speed", variant: "rounded", label: "speedTest" },
        { nav: 3, icon: "settings", variant: "rounded", label: "settings" },
        { nav: 4, icon: "help_outline", variant: "outlined", label: "help" }
    ]
    readonly property var compactItems: items.filter(item => item.nav !== speedtest)

    function name(nav) {
        return names[nav] !== undefined ? names[nav] : "dashboard"
    }
}
