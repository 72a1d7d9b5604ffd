import QtQuick
import Corvane.Views

// A vertical scroll bar for a Flickable or ListView, drawn from plain items so a page showing
// one reads no controls library. It lies on the `flickable`'s end edge over its full height,
// shows its handle while the content moves, the pointer is on it or it is held, and fades
// 450 ms after that ends. A press on the handle drags it; a press beside it brings the
// handle's middle under the pointer, where it lands when the press ends.
Item {
    id: bar

    required property Flickable flickable
    // Whether it may show at all (a list too short to scroll hides it).
    property bool shown: true

    readonly property real size: flickable ? flickable.visibleArea.heightRatio : 1
    readonly property real position: flickable ? flickable.visibleArea.yPosition : 0
    readonly property bool pressed: pointer.pressed
    readonly property bool hovered: pointer.containsMouse
    readonly property bool active: (flickable && flickable.movingVertically) || pressed || hovered
    readonly property real padding: 2
    readonly property real minimumSize: height > 0 ? width / height : 0
    readonly property real availableHeight: height - 2 * padding

    // Where the handle is drawn: at least `minimumSize` long, cut where the content overshoots.
    readonly property real visualPosition: {
        let p = position
        if (minimumSize > size && size !== 1)
            p = position / (1 - size) * (1 - minimumSize)
        return Math.max(0, Math.min(p, Math.max(0, 1 - visualSize)))
    }
    readonly property real visualSize: {
        let p = position
        if (minimumSize > size && size !== 1)
            p = position / (1 - size) * (1 - minimumSize)
        return Math.max(0, Math.min(Math.max(size, minimumSize) + Math.min(0, p), Math.max(0, 1 - p)))
    }

    // The content position for a handle position, as the handle's drag asks it.
    function scrollTo(value) {
        const f = flickable
        const extent = f.contentHeight + f.topMargin + f.bottomMargin
        f.contentY = value * extent - f.topMargin + f.originY
    }
    // The handle position under a point on the bar, undoing the handle's minimum length.
    function positionAt(y) {
        const p = (y - padding) / availableHeight
        if (minimumSize > size && size !== 1)
            return p * (1 - size) / (1 - minimumSize)
        return p
    }

    visible: shown
    width: 10
    height: flickable ? flickable.height : 0
    x: flickable ? (LayoutMirroring.enabled ? 0 : flickable.width - width) : 0
    y: 0
    Accessible.role: Accessible.ScrollBar

    Component.onCompleted: parent = flickable

    Rectangle {
        id: handle
        objectName: "corvane-scroll-bar-handle"
        x: bar.padding
        y: bar.padding + bar.visualPosition * bar.availableHeight
        width: bar.width - 2 * bar.padding
        height: bar.visualSize * bar.availableHeight
        radius: width / 2
        color: bar.pressed ? "#353637" : "#bdbdbd"
        opacity: 0

        states: State {
            name: "active"
            when: bar.active && bar.size < 1
            PropertyChanges { target: handle; opacity: 0.75 }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: handle; property: "opacity"; duration: 200; to: 0 }
            }
        }
    }

    MouseArea {
        id: pointer

        property real offset: 0

        anchors.fill: parent
        hoverEnabled: Qt.styleHints.useHoverEffects
        preventStealing: true
        onPressed: mouse => {
            offset = bar.positionAt(mouse.y) - bar.position
            const length = Math.max(bar.size, bar.positionAt(bar.minimumSize * bar.availableHeight + bar.padding))
            if (offset < 0 || offset > length)
                offset = length / 2
        }
        onPositionChanged: mouse => { if (pressed) move(mouse.y) }
        onReleased: mouse => {
            if (mouse.y >= bar.padding && mouse.y < bar.height - bar.padding)
                move(mouse.y)
        }
        function move(y) {
            bar.scrollTo(Math.max(0, Math.min(bar.positionAt(y) - offset, 1 - bar.size)))
        }
    }
}
