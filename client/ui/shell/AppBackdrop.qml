import QtQuick
import QtQuick.Shapes
import Corvane.Views

// The page background behind everything: a diagonal gradient of three shades of the page
// colour and three glows reaching past the top-left, right and bottom-right edges.
Item {
    id: backdrop

    property bool dark: Theme.dark
    default property alias content: layer.data

    clip: true

    Shape {
        anchors.fill: parent
        enabled: false
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: backdrop.width; y2: backdrop.height
                GradientStop { position: 0; color: Qt.lighter(Theme.pageBackground, backdrop.dark ? 1.35 : 1.02) }
                GradientStop { position: 0.5; color: Theme.pageBackground }
                GradientStop { position: 1; color: Qt.darker(Theme.pageBackground, backdrop.dark ? 1.1 : 1.03) }
            }
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }

    BackdropGlow {
        size: 300
        x: -110; y: -120
        color: backdrop.dark ? Qt.rgba(0.06, 0.46, 0.43, 0.30) : Qt.rgba(0.08, 0.72, 0.65, 0.22)
    }
    BackdropGlow {
        size: 240
        x: backdrop.width - 150; y: backdrop.height * 0.28
        color: backdrop.dark ? Qt.rgba(0.03, 0.57, 0.70, 0.22) : Qt.rgba(0.03, 0.57, 0.70, 0.14)
    }
    BackdropGlow {
        size: 280
        x: backdrop.width - 180; y: backdrop.height - 160
        color: backdrop.dark ? Qt.rgba(0.39, 0.40, 0.95, 0.20) : Qt.rgba(0.39, 0.40, 0.95, 0.10)
    }

    Item {
        id: layer
        anchors.fill: parent
    }
}
