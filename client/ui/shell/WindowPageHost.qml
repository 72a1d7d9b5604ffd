import QtQuick
import Corvane.Views

// Shows the window's page stack (WindowPages) over the whole window: the top page on the page
// background, scrolling inside margins, and nothing below it reachable. Each page is built in
// a frame of its own, so the pages under the top one keep what was typed in them.
Item {
    id: host

    readonly property bool showing: WindowPages.depth > 0
    // Whether a page has been shown since start.
    property bool opened: false
    onShowingChanged: if (showing) opened = true

    function open(url, properties) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("page", url, "could not be built:", component.errorString())
            return null
        }
        const frame = frameComponent.createObject(pages)
        // Built at its width: a page laid out first at none keeps the heights of texts
        // wrapped there.
        const page = component.createObject(frame.holder,
                                            Object.assign({ width: frame.holder.width }, properties))
        if (!page) {
            frame.destroy()
            return null
        }
        frame.page = page
        return page
    }
    function dismiss(page) {
        for (let i = 0; i < pages.children.length; ++i) {
            const frame = pages.children[i]
            if (frame.page === page) {
                frame.visible = false
                frame.destroy()
                return
            }
        }
    }

    objectName: "corvane-window-pages"
    visible: showing
    Component.onCompleted: WindowPages.host = host
    Component.onDestruction: if (WindowPages.host === host) WindowPages.host = null

    // Built when the first page opens, and kept.
    Loader {
        anchors.fill: parent
        active: host.opened || host.showing
        sourceComponent: AppBackdrop { dark: Theme.dark }
    }
    // Nothing under the pages takes a click, a wheel or the pointer.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Item {
        id: pages
        anchors.fill: parent
    }

    Component {
        id: frameComponent
        Flickable {
            id: frame
            property Item page: null
            readonly property alias holder: holder
            anchors.fill: parent
            visible: page !== null && page === WindowPages.top
            clip: true
            contentWidth: width
            contentHeight: holder.height + 28
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                Component.onCompleted: setSource("ContentScrollBar.qml", { flickable: frame })
            }
            Item {
                id: holder
                x: 20
                y: 18
                width: Math.max(0, frame.width - 42)
                height: frame.page ? frame.page.implicitHeight : 0
            }
            onPageChanged: {
                if (!page) return
                page.width = Qt.binding(() => holder.width)
                page.height = Qt.binding(() => holder.height)
            }
        }
    }
}
