import QtQuick
import QtQuick.Shapes

// A soft circle of colour fading to transparent at its edge; it takes no pointer input.
Shape {
    id: glow

    property real size: 300
    property color color: "#330F766E"

    width: size
    height: size
    enabled: false

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.size / 2
            centerY: glow.size / 2
            centerRadius: glow.size / 2
            focalX: centerX
            focalY: centerY
            GradientStop { position: 0; color: glow.color }
            GradientStop { position: 1; color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, 0) }
        }
        PathAngleArc {
            centerX: glow.size / 2
            centerY: glow.size / 2
            radiusX: glow.size / 2
            radiusY: glow.size / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
