import QtQuick
import Corvane.Views

// The product mark on a rounded square, clipped to its corners.
Item {
    id: mark

    property real size: 34
    property real radius: size * 0.28
    property color background: Theme.surface
    property real borderWidth: 0
    property color borderColor: "transparent"
    // Each entry: { color, offsetY, blur }.
    property var shadows: []

    implicitWidth: size
    implicitHeight: size

    Repeater {
        model: mark.shadows
        SoftShadowPainter {
            required property var modelData
            x: -blur
            y: -blur
            width: mark.size + 2 * blur
            height: mark.size + 2 * blur
            blur: modelData.blur !== undefined ? modelData.blur : 12
            offsetY: modelData.offsetY !== undefined ? modelData.offsetY : 4
            radius: mark.radius
            color: modelData.color !== undefined ? modelData.color : Qt.rgba(0, 0, 0, 0.12)
        }
    }

    Rectangle {
        width: mark.size
        height: mark.size
        radius: mark.radius
        color: mark.background
        border.width: mark.borderWidth
        border.color: mark.borderColor
        clip: true

        Image {
            anchors.fill: parent
            anchors.margins: mark.size * 0.12
            source: "qrc:/qt/qml/Corvane/Views/assets/brand/corvane_mark.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }
    }
}
