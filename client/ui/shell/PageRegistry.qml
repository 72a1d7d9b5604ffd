pragma Singleton
import QtQuick

// Where each page of the home page comes from. A screen replaces its own line with its page's
// address; until then the placeholder keeps the page's place.
QtObject {
    readonly property url placeholder: Qt.resolvedUrl("PlaceholderPage.qml")

    readonly property var pages: ({
        "dashboard": "qrc:/qt/qml/Corvane/Dashboard/DashboardPage.qml",
        "servers": "qrc:/qt/qml/Corvane/Servers/ServerSelectPage.qml",
        // The location list the desktop dashboard embeds in its column.
        "serverBrowser": "qrc:/qt/qml/Corvane/Servers/ServerBrowser.qml",
        "connectFailure": "qrc:/qt/qml/Corvane/Dashboard/ConnectFailurePage.qml",
        "speedTest": "qrc:/qt/qml/Corvane/Views/SpeedTestView.qml",
        "security": "qrc:/qt/qml/Corvane/Settings/SecurityPage.qml",
        "settings": "qrc:/qt/qml/Corvane/Settings/SettingsPage.qml",
        "help": "qrc:/qt/qml/Corvane/Help/HelpPage.qml",
        "account": "qrc:/qt/qml/Corvane/Account/AuthPanel.qml",
        "systemExtension": "qrc:/qt/qml/Corvane/Account/SystemExtensionSetupOverlay.qml",
        "protocolPicker": "qrc:/qt/qml/Corvane/Servers/ProtocolPickerSheet.qml"
    })

    function url(key) {
        return pages[key] !== undefined ? pages[key] : placeholder
    }
}
