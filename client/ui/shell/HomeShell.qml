import QtQuick
import Corvane.Views
import Corvane.Home

// The home page: the navigation (sidebar on the desktop, bottom bar when compact), the page of
// the current destination, and the overlays above them, all from the controller's face.
Item {
    id: shell

    property bool compact: false

    readonly property int nav: Home.nav
    readonly property bool showServerList: Home.showServerList
    readonly property bool failureHeld: !!(Home.connectFailure && Home.connectFailure.present)
    // The page the destination shows: the server list first, then a held failure.
    readonly property string pageKey: {
        if (nav === NavItems.dashboard && showServerList) return "servers"
        if (nav === NavItems.dashboard && failureHeld) return "connectFailure"
        switch (nav) {
        case NavItems.speedtest: return "speedTest"
        case NavItems.security: return "security"
        case NavItems.settings: return "settings"
        case NavItems.help: return "help"
        }
        return "dashboard"
    }
    // A change of this text replaces the page, so every switch starts at the top.
    readonly property string contentIdentity: (compact ? "mobile-content-" : "desktop-content-")
                                              + "AppNav." + NavItems.name(nav) + "-"
                                              + (showServerList ? "servers" : "page")
    readonly property bool desktopScrollable: !((nav === NavItems.dashboard || nav === NavItems.speedtest)
                                                && !showServerList && !failureHeld)
    property Item page: null
    // What the page on show was built for. The bindings' first values at start, or a change
    // undone before the rebuild ran, leave it in place rather than building it twice.
    property string mountedFor: ""

    objectName: "corvane-home-shell"

    // Built once: the dashboard's column embeds the location list from its own module. It is
    // compiled once the window has drawn its first frame, which shows the column without it.
    property Component embeddedBrowser: null
    property bool firstFrameDrawn: false
    Connections {
        target: shell.Window.window
        enabled: !shell.firstFrameDrawn
        function onFrameSwapped() { Qt.callLater(() => shell.firstFrameDrawn = true) }
    }
    onFirstFrameDrawnChanged: if (page && page.hasOwnProperty("browser")) page.browser = browserComponent()
    function browserComponent() {
        if (!embeddedBrowser) {
            const component = Qt.createComponent(PageRegistry.url("serverBrowser"))
            if (component.status !== Component.Ready) {
                console.warn("the location list could not be built:", component.errorString())
                return null
            }
            embeddedBrowser = component
        }
        return embeddedBrowser
    }
    function mountPage() {
        const wanted = pageKey + "|" + contentIdentity
        if (page && wanted === mountedFor) return
        if (page) {
            page.visible = false
            page.destroy()
            page = null
        }
        const component = Qt.createComponent(PageRegistry.url(pageKey))
        if (component.status !== Component.Ready) {
            console.warn("page", pageKey, "could not be built:", component.errorString())
            return
        }
        const initial = { objectName: "corvane-page-" + pageKey }
        // The dashboard builds its controls after the first frame.
        if (pageKey === "dashboard") initial.firstFrameDrawn = firstFrameDrawn
        const created = component.createObject(null, initial)
        if (!created) return
        if (created.hasOwnProperty("firstFrameDrawn"))
            created.firstFrameDrawn = Qt.binding(() => shell.firstFrameDrawn)
        if (created.hasOwnProperty("pageKey")) created.pageKey = pageKey
        if (created.hasOwnProperty("compact")) created.compact = Qt.binding(() => shell.compact)
        if (created.hasOwnProperty("browser") && firstFrameDrawn) created.browser = browserComponent()
        if (created.hasOwnProperty("connectionState") && pageKey === "speedTest")
            created.connectionState = Qt.binding(() => Home.connectionStateName)
        page = created
        mountedFor = wanted
        desktopViewport.resetScroll()
        mobileViewport.resetScroll()
    }
    // Both can change in one update; the page is rebuilt once.
    onContentIdentityChanged: Qt.callLater(mountPage)
    onPageKeyChanged: Qt.callLater(mountPage)
    Component.onCompleted: mountPage()

    AppBackdrop {
        anchors.fill: parent
        dark: Theme.dark
        // Under a page of the window's stack the home page is out of sight and out of the Tab
        // order; it keeps its state for when the page closes.
        visible: !windowPages.showing

        // Desktop: the sidebar beside the content, which takes the rest.
        Loader {
            id: sidebar
            active: !shell.compact
            visible: active
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            width: active ? 72 : 0
            sourceComponent: Sidebar {
                current: shell.nav
                onSelect: nav => Home.setNav(nav)
            }
        }
        DesktopContentViewport {
            id: desktopViewport
            objectName: shell.compact ? "" : shell.contentIdentity
            visible: !shell.compact
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: sidebar.right
            anchors.right: parent.right
            scrollable: shell.desktopScrollable
            scrollBarWanted: shell.firstFrameDrawn
            page: shell.compact ? null : shell.page
        }

        // Compact: the content above the floating bar.
        MobileContentViewport {
            id: mobileViewport
            objectName: shell.compact ? shell.contentIdentity : ""
            visible: shell.compact
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: mobileNav.top
            fillHeight: shell.nav === NavItems.dashboard && !shell.showServerList
            scrollBarWanted: shell.firstFrameDrawn
            page: shell.compact ? shell.page : null
        }
        Loader {
            id: mobileNav
            active: shell.compact
            visible: active
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.bottomMargin: 10
            height: active ? implicitHeight : 0
            sourceComponent: MobileNav {
                current: shell.nav
                onSelect: nav => Home.setNav(nav)
            }
        }
    }

    // Overlays, each over the whole window: the sign-in panel, then the system-extension setup.
    OverlayHost {
        objectName: "corvane-auth-overlay"
        anchors.fill: parent
        shown: !!Home.authPanelVisible
        pageKey: "account"
    }
    // Only where the platform's engines are system extensions to approve: never on Windows.
    OverlayHost {
        objectName: "corvane-system-extension-overlay"
        anchors.fill: parent
        shown: !!Home.systemExtensionSetupVisible
        pageKey: "systemExtension"
        barrierOpacity: 0.66
        margin: 18
        maxPanelWidth: 900
        fixedHeight: true
        maxPanelHeight: 660
        panelColor: Theme.dark ? "#0D1322" : "#F8FAFC"
        panelRadius: 26
        panelBorderWidth: 1
        panelBorderColor: Theme.borderColor
        elevation: 30
    }

    // The window's full-window pages (a help article, the issue report), over the home page
    // and its overlays; notices, the picker and the controller's questions stay above them.
    WindowPageHost {
        id: windowPages
        anchors.fill: parent
        z: 20
    }

    // Notices, above the bottom bar when there is one.
    NoticeArea {
        anchors.fill: parent
        bottomInset: shell.compact ? mobileNav.height + 10 : 0
    }

    // The protocol picker, over everything while the controller's picker is open.
    Loader {
        objectName: "corvane-protocol-picker-host"
        anchors.fill: parent
        z: 30
        active: !!Home.protocolPickerOpen
        source: active ? PageRegistry.url("protocolPicker") : ""
        onLoaded: if (item.hasOwnProperty("desktopLayout")) item.desktopLayout = Qt.binding(() => !shell.compact)
    }

    // The controller's questions, over the picker too: a connect it holds may ask one.
    HomeDialog {
        anchors.fill: parent
    }
}
