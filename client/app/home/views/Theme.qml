pragma Singleton
import QtQuick

// The palette and type scale the views draw with. The root view sets `dark` from the theme
// mode in force; every colour below follows it, blending over `switchDuration` ms.
QtObject {
    id: theme

    property bool dark: false
    // The theme switch's length; 0 switches at once (screenshots).
    property int switchDuration: 200
    // 0 light .. 1 dark, animated.
    property real darkness: dark ? 1 : 0
    Behavior on darkness {
        enabled: theme.switchDuration > 0
        NumberAnimation { duration: theme.switchDuration; easing.type: Easing.InOutQuad }
    }

    function blend(light, dark) {
        const l = Qt.color(light), d = Qt.color(dark), t = darkness
        return Qt.rgba(l.r + (d.r - l.r) * t, l.g + (d.g - l.g) * t, l.b + (d.b - l.b) * t,
                       l.a + (d.a - l.a) * t)
    }

    readonly property color primary: "#0F766E"
    readonly property color secondary: "#0891B2"
    readonly property color tertiary: "#14B8A6"
    readonly property color surface: blend("#FCFEFF", "#0E1426")
    readonly property color surfaceContainerHighest: blend("#F1F7FB", "#121A31")
    readonly property color pageBackground: blend("#EAF3F8", "#080C1E")
    readonly property color card: blend("#FCFEFF", "#0E1426")
    readonly property color divider: blend("#DCE7EF", "#22304A")
    readonly property color bodyText: blend("#102033", "#F5FAFF")
    readonly property color fieldFill: blend("#F5FAFD", "#11182C")
    readonly property color fieldOutline: blend("#D7E4ED", "#27344E")

    // Secondary text and inactive icons; card, bar and sidebar outlines; muted fills.
    readonly property color mutedText: blend("#5E7388", "#AABBCD")
    readonly property color borderColor: blend("#D8E5EE", "#253547")
    readonly property color mutedSurface: blend("#F4FAFD", "#14202B")

    // State colours shared by several screens.
    readonly property color green: "#10B981"
    readonly property color amber: "#F59E0B"
    readonly property color red: "#EF4444"
    readonly property color rose: "#F43F5E"
    readonly property color indigo: "#6366F1"

    readonly property string fontFamily: "Plus Jakarta Sans"
    // The module's registration added these faces already; loading the files again here
    // would decode each a second time on the way to the first frame.
    readonly property string iconFontFamily: "Material Icons"
    readonly property string iconFontRounded: "Material Icons Round"
    readonly property string iconFontOutlined: "Material Icons Outlined"

    // `c` may be a colour or its text ("#0F8B7F"); a text has no channels to read.
    function withAlpha(c, alpha) {
        const k = typeof c === "string" ? Qt.color(c) : c
        return Qt.rgba(k.r, k.g, k.b, alpha)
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
