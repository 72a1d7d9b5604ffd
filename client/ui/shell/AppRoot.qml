import QtQuick
import Corvane.Views
import Corvane.Home

// The root view: applies the theme and language in force, mirrors the whole interface for a
// right-to-left language, and shows the home page. `usesDesktopLayout` says whether this
// platform has a desktop layout (Windows always does); without one, widths below 1024 are
// compact.
Item {
    id: root

    property bool usesDesktopLayout: true
    // The theme switch's length; pictures taken right after a switch use 0.
    property int themeSwitchDuration: 200
    readonly property bool compact: !usesDesktopLayout && width < 1024

    objectName: "corvane-app-root"
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Binding {
        target: Theme
        property: "switchDuration"
        value: root.themeSwitchDuration
    }
    Binding {
        target: Theme
        property: "dark"
        value: !!Home.isDark
    }
    // The face resolves the choice (the device's languages for "system") to the text set's
    // code; the stored choice itself is the fallback.
    Binding {
        target: CorvaneLocalization
        property: "language"
        value: Home.localeName
        when: !!Home.localeName
    }
    Binding {
        target: CorvaneLocalization
        property: "preference"
        value: Home.language || "system"
        when: !Home.localeName
    }

    HomeShell {
        anchors.fill: parent
        compact: root.compact
    }
}
