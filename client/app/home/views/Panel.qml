import QtQuick
import Corvane.Views

// The card container: the theme's surface with an outline, rounded corners and a soft shadow.
// Its one child fills the inner width; the panel is as tall as the child plus the insets.
Item {
    id: panel

    property real insets: 16
    property real radius: 24
    default property alias content: inner.data

    implicitWidth: (inner.children.length > 0 ? inner.children[0].implicitWidth : 0) + 2 * insets
    implicitHeight: (inner.children.length > 0 ? inner.children[0].height : 0) + 2 * insets

    SoftShadowPainter {
        x: -blur
        y: -blur
        width: panel.width + 2 * blur
        height: panel.height + 2 * blur
        blur: 22
        offsetY: 10
        radius: panel.radius
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.16 : 0.06)
    }

    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: Theme.withAlpha(Theme.surface, Theme.dark ? 0.92 : 0.94)
        border.width: 1
        border.color: Theme.borderColor
    }

    Item {
        id: inner
        x: panel.insets
        y: panel.insets
        width: Math.max(0, panel.width - 2 * panel.insets)
        height: Math.max(0, panel.height - 2 * panel.insets)
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].width = Qt.binding(() => inner.width)
        }
    }
}
