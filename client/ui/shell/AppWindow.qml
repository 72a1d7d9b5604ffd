import QtQuick
import QtQuick.Window
import Corvane.Views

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

    AppRoot {
        id: root
        anchors.fill: parent
    }
}
