import QtQuick
import QtQuick.Window
import Corvane.Views
import Corvane.Home

// The application's window.
Window {
    id: window

    property alias usesDesktopLayout: root.usesDesktopLayout
    property alias themeSwitchDuration: root.themeSwitchDuration

    title: "CorvaneVPN"
    width: 1280
    height: 820
    minimumWidth: 360
    minimumHeight: 560
    color: Theme.pageBackground

    // Closing asks the controller first: it may ask to disconnect, or refuse while a protocol
    // test runs, and ends the application itself once it may.
    onClosing: close => {
        if (typeof Home.requestQuit !== "function") return
        close.accepted = false
        Home.requestQuit()
    }

    AppRoot {
        id: root
        anchors.fill: parent
    }
}
