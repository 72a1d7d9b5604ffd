import QtQuick
import Corvane.Views

// The picker's own palette, light or dark with the theme.
QtObject {
    readonly property bool dark: Theme.dark
    readonly property color strong: dark ? "#EAF8F6" : "#102928"
    readonly property color muted: dark ? "#A4BDBA" : "#526E6B"
    readonly property color accent: dark ? "#79DECF" : "#087F75"
    readonly property color button: dark ? "#0F756C" : "#087F75"
    readonly property color highlightFill: dark ? "#193A39" : "#E9F6F3"
    readonly property color highlightBorder: dark ? "#4D8A84" : "#B8DDD6"
    readonly property color neutral: dark ? "#24383B" : "#EEF3F2"
    readonly property color line: dark ? "#345255" : "#D3E6E2"
    readonly property color cardFill: dark ? "#172F31" : "#EDF7F5"
    readonly property color sheet: dark ? "#111F23" : "#F9FBFA"
    readonly property color fastestText: dark ? "#FFDA85" : "#775805"
    readonly property color fastestFill: dark ? "#4B3B21" : "#F7EDC8"
    readonly property color badgeText: dark ? "#79DECF" : "#087F75"
    readonly property color badgeFill: dark ? "#204642" : "#DCEFEB"
}
