pragma Singleton
import QtQuick

// Where each page of the home page comes from. A screen replaces its own line with its page's
// address; until then the placeholder keeps the page's place.
QtObject {
    readonly property url placeholder: Qt.resolvedUrl("PlaceholderPage.qml")

    readonly property var pages: ({
        "dashboard": placeholder,
        "servers": placeholder,
        "connectFailure": placeholder,
        "speedTest": "qrc:/qt/qml/Corvane/Views/SpeedTestView.qml",
        "security": "qrc:/qt/qml/Corvane/Settings/SecurityPage.qml",
        "settings": "qrc:/qt/qml/Corvane/Settings/SettingsPage.qml",
        "help": placeholder,
        "account": placeholder,
        "systemExtension": placeholder
    })

    function url(key) {
        return pages[key] !== undefined ? pages[key] : placeholder
    }
}
