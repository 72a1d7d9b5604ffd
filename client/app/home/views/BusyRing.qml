import QtQuick
import Corvane.Views

// The app's busy indicator: a thin ring with a brighter arc turning once every 0.9 s.
Item {
    id: ring

    property bool running: true
    property real size: 18
    property real stroke: 2
    property color color: Theme.primary

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: ring.stroke
        border.color: Theme.withAlpha(ring.color, 0.3)
    }
    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = ring.color
            ctx.lineWidth = ring.stroke
            ctx.lineCap = "round"
            ctx.beginPath()
            const r = (Math.min(width, height) - ring.stroke) / 2
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI / 6)
            ctx.stroke()
        }
        Connections {
            target: ring
            function onColorChanged() { arc.requestPaint() }
            function onStrokeChanged() { arc.requestPaint() }
        }
        RotationAnimator on rotation {
            running: ring.running && ring.visible
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
        }
    }
}
