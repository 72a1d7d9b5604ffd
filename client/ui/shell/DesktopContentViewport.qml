import QtQuick

// The desktop content area: the page inside margins of 20, 18, 22 and 10. A scrollable page
// scrolls vertically and is at least the available width; otherwise the page gets the area and
// sizes and scrolls itself.
Item {
    id: viewport

    property bool scrollable: true
    property Item page: null
    // The scroll bar is built once this holds; the shell sets it after the first frame.
    property bool scrollBarWanted: true

    readonly property real areaWidth: Math.max(0, width - 42)
    readonly property real areaHeight: Math.max(0, height - 28)

    function resetScroll() {
        flick.contentY = 0
    }

    Flickable {
        id: flick
        objectName: "corvane-desktop-scroll"
        x: 20
        y: 18
        width: viewport.areaWidth
        height: viewport.areaHeight
        visible: viewport.scrollable
        clip: true
        contentWidth: width
        contentHeight: viewport.scrollable && viewport.page ? viewport.page.implicitHeight : 0
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: scrollHolder
            width: flick.width
            height: flick.contentHeight
        }
    }

    Item {
        id: fixedHolder
        x: 20
        y: 18
        width: viewport.areaWidth
        height: viewport.areaHeight
        visible: !viewport.scrollable
    }

    function place() {
        const p = page
        if (!p) return
        p.parent = scrollable ? scrollHolder : fixedHolder
        p.x = 0
        p.y = 0
        p.width = Qt.binding(() => viewport.areaWidth)
        if (scrollable)
            p.height = Qt.binding(() => Math.max(p.implicitHeight, 0))
        else
            p.height = Qt.binding(() => viewport.areaHeight)
    }
    onPageChanged: place()
    onScrollableChanged: place()

    function buildScrollBar() {
        if (scrollBarWanted && !scrollBar.item)
            scrollBar.setSource("ContentScrollBar.qml", { flickable: flick })
    }
    onScrollBarWantedChanged: buildScrollBar()
    Component.onCompleted: buildScrollBar()
    Loader { id: scrollBar }
}
