import QtQuick
import Corvane.Views

// The flag of a profile's country, 1.38 times as wide as it is high. Without a usable code it
// is a muted placeholder with a flag outline.
Item {
    id: badge

    property string countryCode
    property string flagEmoji
    property real radius: 4
    readonly property string resolvedCode: Display.resolveCountryCode(countryCode, flagEmoji)

    implicitHeight: 20
    implicitWidth: height * 1.38

    Rectangle {
        anchors.fill: parent
        radius: badge.radius
        color: Theme.mutedSurface
        border.width: badge.resolvedCode !== "" ? 1 : 0
        border.color: Theme.borderColor
        clip: true

        // No flag images ship with this build: a code is shown by its letters.
        Text {
            objectName: "corvane-flag-code"
            anchors.centerIn: parent
            visible: badge.resolvedCode !== ""
            text: badge.resolvedCode
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.weight: Font.Bold
            font.pixelSize: Math.max(6, badge.height * 0.5)
            color: Theme.bodyText
        }

        Icon {
            objectName: "corvane-flag-placeholder"
            anchors.centerIn: parent
            visible: badge.resolvedCode === ""
            name: "outlined_flag"
            size: badge.height * 0.68
            color: Theme.mutedText
        }
    }
}
