import QtQuick
import Corvane.Views

// The flag of a profile's country, 1.38 times as wide as it is high. Without a usable code it
// is a muted placeholder with a flag outline; a code the flag set lacks shows its two letters.
Item {
    id: badge

    property string countryCode
    property string flagEmoji
    property real radius: 4
    readonly property string resolvedCode: Display.resolveCountryCode(countryCode, flagEmoji)
    readonly property string flagSource: resolvedCode !== "" ? Display.flagSource(resolvedCode) : ""

    implicitHeight: 20
    implicitWidth: height * 1.38

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: badge.radius
        color: Theme.mutedSurface
        border.width: badge.resolvedCode !== "" && badge.flagSource === "" ? 1 : 0
        border.color: Theme.borderColor
        clip: true

        Image {
            objectName: "corvane-flag-image"
            anchors.fill: parent
            visible: badge.flagSource !== "" && status === Image.Ready
            source: badge.flagSource
            sourceSize.width: Math.ceil(badge.width * 2)
            sourceSize.height: Math.ceil(badge.height * 2)
            fillMode: Image.PreserveAspectCrop
            smooth: true
            asynchronous: false
        }

        Text {
            objectName: "corvane-flag-code"
            anchors.centerIn: parent
            visible: badge.resolvedCode !== "" && badge.flagSource === ""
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
            variant: "outlined"
            size: badge.height * 0.68
            color: Theme.mutedText
        }
    }
}
