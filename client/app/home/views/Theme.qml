pragma Singleton
import QtQuick

// The palette and type scale the views draw with. The root view sets `dark` from the theme
// mode in force; every colour below follows it.
QtObject {
    id: theme

    property bool dark: false

    readonly property color primary: "#0F766E"
    readonly property color secondary: "#0891B2"
    readonly property color tertiary: "#14B8A6"
    readonly property color surface: dark ? "#0E1426" : "#FCFEFF"
    readonly property color surfaceContainerHighest: dark ? "#121A31" : "#F1F7FB"
    readonly property color pageBackground: dark ? "#080C1E" : "#EAF3F8"
    readonly property color card: dark ? "#0E1426" : "#FCFEFF"
    readonly property color divider: dark ? "#22304A" : "#DCE7EF"
    readonly property color bodyText: dark ? "#F5FAFF" : "#102033"
    readonly property color fieldFill: dark ? "#11182C" : "#F5FAFD"
    readonly property color fieldOutline: dark ? "#27344E" : "#D7E4ED"

    // Secondary text and inactive icons; card, bar and sidebar outlines; muted fills.
    readonly property color mutedText: dark ? "#AABBCD" : "#5E7388"
    readonly property color borderColor: dark ? "#253547" : "#D8E5EE"
    readonly property color mutedSurface: dark ? "#14202B" : "#F4FAFD"

    // State colours shared by several screens.
    readonly property color green: "#10B981"
    readonly property color amber: "#F59E0B"
    readonly property color red: "#EF4444"
    readonly property color rose: "#F43F5E"
    readonly property color indigo: "#6366F1"

    readonly property string fontFamily: "Plus Jakarta Sans"
    readonly property FontLoader iconFontLoader: FontLoader {
        source: "qrc:/qt/qml/Corvane/Views/fonts/MaterialIcons-Regular.ttf"
    }
    readonly property string iconFontFamily: iconFontLoader.name

    function withAlpha(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    // The Material type scale in the interface typeface, with the house's adjustments.
    readonly property font displaySmall: Qt.font({ family: fontFamily, pixelSize: 36 })
    readonly property font headlineMedium: Qt.font({ family: fontFamily, pixelSize: 28 })
    readonly property font headlineSmall: Qt.font({ family: fontFamily, pixelSize: 24, weight: Font.Bold, letterSpacing: -0.5 })
    readonly property font titleLarge: Qt.font({ family: fontFamily, pixelSize: 22 })
    readonly property font titleMedium: Qt.font({ family: fontFamily, pixelSize: 16, weight: Font.Bold, letterSpacing: -0.2 })
    readonly property font titleSmall: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Medium, letterSpacing: 0.1 })
    readonly property font bodyLarge: Qt.font({ family: fontFamily, pixelSize: 16, letterSpacing: 0.5 })
    readonly property font bodyMedium: Qt.font({ family: fontFamily, pixelSize: 14, letterSpacing: 0.25 })
    readonly property font bodySmall: Qt.font({ family: fontFamily, pixelSize: 12, letterSpacing: 0.4 })
    readonly property font labelLarge: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Medium, letterSpacing: 0.1 })
    readonly property font labelMedium: Qt.font({ family: fontFamily, pixelSize: 12, weight: Font.Medium, letterSpacing: 0.5 })
    readonly property font labelSmall: Qt.font({ family: fontFamily, pixelSize: 11, weight: Font.Bold, letterSpacing: 0.6 })
}
