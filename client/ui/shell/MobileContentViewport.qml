import QtQuick

// The compact content area: the page always scrolls inside margins of 16, 18, 16 and 20. With
// `fillHeight` the page is at least the available height and is told that height.
Item {
    id: viewport

    property bool fillHeight: false
    property Item page: null
    // The scroll bar is built once this holds; the shell sets it after the first frame.
    property bool scrollBarWanted: true

    readonly property real areaWidth: Math.max(0, width - 32)
    readonly property real pageHeight: Math.max(0, height - 38)

    function resetScroll() {
        flick.contentY = 0
    }

    Flickable {
        id: flick
        objectName: "corvane-mobile-scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: holder.height + 38
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: holder
            x: 16
            y: 18
            width: viewport.areaWidth
            height: viewport.page
                    ? (viewport.fillHeight ? Math.max(viewport.page.implicitHeight, viewport.pageHeight)
                                           : viewport.page.implicitHeight)
                    : 0
        }
    }

    function place() {
        const p = page
        if (!p) return
        p.parent = holder
        p.x = 0
        p.y = 0
        p.width = Qt.binding(() => viewport.areaWidth)
        p.height = Qt.binding(() => holder.height)
        if (p.hasOwnProperty("mobilePageHeight"))
            p.mobilePageHeight = Qt.binding(() => viewport.fillHeight ? viewport.pageHeight : NaN)
    }
    onPageChanged: place()
    onFillHeightChanged: place()

    function buildScrollBar() {
        if (scrollBarWanted && !scrollBar.item)
            scrollBar.setSource("ContentScrollBar.qml", { flickable: flick })
    }
    onScrollBarWantedChanged: buildScrollBar()
    Component.onCompleted: buildScrollBar()
    Loader { id: scrollBar }
}
