import QtQuick
import Corvane.Views
import "DashboardRules.js" as Rules

// The soft radial glow behind the toggle, in the state's colour. It takes no input.
Canvas {
    id: glow

    property string connectionState: "disconnected"
    property bool compact: false
    readonly property color tint: Rules.stateColor(connectionState) || "#94A3B8"

    width: compact ? 190 : 290
    height: width
    enabled: false

    onTintChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = width / 2
        const gradient = ctx.createRadialGradient(r, r, 0, r, r, r)
        gradient.addColorStop(0, Theme.withAlpha(tint, 0.12))
        gradient.addColorStop(0.5, Theme.withAlpha(tint, 0.04))
        gradient.addColorStop(1, Theme.withAlpha(tint, 0))
        ctx.fillStyle = gradient
        ctx.beginPath()
        ctx.arc(r, r, r, 0, 2 * Math.PI)
        ctx.fill()
    }
}
