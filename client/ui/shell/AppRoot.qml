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
    readonly property bool compact: !usesDesktopLayout && width < 1024

    objectName: "corvane-app-root"
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Binding {
        target: Theme
        property: "dark"
        value: !!Home.isDark
    }
    Binding {
        target: CorvaneLocalization
        property: "preference"
        value: Home.language || "system"
    }

    HomeShell {
        anchors.fill: parent
        compact: root.compact
    }
}
