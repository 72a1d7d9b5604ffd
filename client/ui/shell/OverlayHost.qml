import QtQuick
import Corvane.Views

// A modal layer: a barrier of black at 45 % that takes every pointer event (a tap on it closes
// nothing) and, centred inside a 20 margin, a panel at most 460 wide holding the page.
Item {
    id: overlay

    property bool shown: false
    property string pageKey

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
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    SoftShadowPainter {
        x: panel.x - blur
        y: panel.y - blur
        width: panel.width + 2 * blur
        height: panel.height + 2 * blur
        blur: 24
        offsetY: 12
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.28)
    }
    Rectangle {
        id: panel
        objectName: overlay.objectName + "-panel"
        width: Math.min(460, overlay.width - 40)
        height: Math.min(loader.item ? loader.item.implicitHeight : 0, overlay.height - 40)
        anchors.centerIn: parent
        radius: 24
        color: Theme.surface
        clip: true
        Loader {
            id: loader
            width: parent.width
            active: overlay.shown
            source: PageRegistry.url(overlay.pageKey)
            onLoaded: {
                if (item.hasOwnProperty("pageKey")) item.pageKey = overlay.pageKey
                item.width = Qt.binding(() => panel.width)
            }
        }
    }
}
