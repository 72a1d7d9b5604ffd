import QtQuick
import Corvane.Views

// A modal layer over the whole window: a barrier of black that takes every pointer event (a
// tap on it closes nothing) and a centred panel holding the page. By default the sign-in
// panel's look: black at 45 %, the panel inside a 20 margin, at most 460 wide and as high as
// its page, which scrolls inside it when the window is shorter. With `fixedHeight` the panel
// takes the window's height inside the margin, up to `maxPanelHeight`, and the page fills it.
Item {
    id: overlay

    property bool shown: false
    property string pageKey
    property real barrierOpacity: 0.45
    property real margin: 20
    property real maxPanelWidth: 460
    property bool fixedHeight: false
    property real maxPanelHeight: 660
    property color panelColor: Theme.surface
    property real panelRadius: 24
    property real panelBorderWidth: 0
    property color panelBorderColor: "transparent"
    property real elevation: 24

    visible: shown
    z: 10

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Rectangle {
        objectName: overlay.objectName + "-barrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, overlay.barrierOpacity)
    }

    SoftShadowPainter {
        x: panel.x - blur
        y: panel.y - blur
        width: panel.width + 2 * blur
        height: panel.height + 2 * blur
        blur: overlay.elevation
        offsetY: overlay.elevation / 2
        radius: overlay.panelRadius
        color: Qt.rgba(0, 0, 0, 0.28)
    }
    Rectangle {
        id: panel
        objectName: overlay.objectName + "-panel"
        width: Math.max(0, Math.min(overlay.maxPanelWidth, overlay.width - 2 * overlay.margin))
        height: Math.max(0, overlay.fixedHeight
                            ? Math.min(overlay.maxPanelHeight, overlay.height - 2 * overlay.margin)
                            : Math.min(loader.item ? loader.item.implicitHeight : 0,
                                       overlay.height - 2 * overlay.margin))
        anchors.centerIn: parent
        radius: overlay.panelRadius
        color: overlay.panelColor
        clip: true
        Loader {
            id: loader
            width: parent.width
            active: overlay.shown
            source: PageRegistry.url(overlay.pageKey)
            onLoaded: {
                if (item.hasOwnProperty("pageKey")) item.pageKey = overlay.pageKey
                item.width = Qt.binding(() => panel.width)
                // The page is the panel's height, so a page taller than the window scrolls
                // inside it instead of running past its bottom.
                item.height = Qt.binding(() => panel.height)
            }
        }
        // The outline above the page, so the page's own fill cannot hide it.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: overlay.panelBorderWidth
            border.color: overlay.panelBorderColor
            visible: overlay.panelBorderWidth > 0
        }
    }
}
