import QtQuick
import QtQuick.Layouts
import Corvane.Views
import "DashboardRules.js" as Rules

// One statistics card: icon, label, badge and an optional chevron on top, the value (or the
// DNS chips) at the bottom, on a surface tinted by the card's tone.
Item {
    id: card

    // One entry of Rules.statItems().
    property var item
    // The shown value; the entry's unless the host gives one that changes on its own.
    property string value: item.value
    property bool compact: false
    readonly property bool narrow: width < 190
    readonly property var colors: Rules.toneColors(Theme.dark, item.tone, item.accent, Theme)
    readonly property real radius: compact ? 18 : 20
    readonly property string label: narrow && item.shortTitle ? item.shortTitle : item.title

    objectName: "corvane-stat-" + item.id

    SoftShadowPainter {
        x: -blur
        y: -blur
        width: card.width + 2 * blur
        height: card.height + 2 * blur
        blur: card.colors.shadowBlur
        offsetY: 10
        radius: card.radius
        color: card.colors.shadow
        enabled: false
    }

    Canvas {
        id: surface
        anchors.fill: parent
        readonly property var colors: card.colors
        onColorsChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = card.radius
            ctx.beginPath()
            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
            ctx.fillStyle = colors.surface
            ctx.fill()
            if (colors.gradient) {
                const g = ctx.createLinearGradient(0, 0, width, height)
                g.addColorStop(0, colors.gradient[0])
                g.addColorStop(0.5, colors.gradient[1])
                g.addColorStop(1, colors.gradient[2])
                ctx.fillStyle = g
                ctx.fill()
            }
            ctx.lineWidth = 1
            ctx.strokeStyle = colors.outline
            ctx.stroke()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: card.compact ? 10 : 14
        spacing: 4

        Item {
            Layout.fillWidth: true
            implicitHeight: iconTile.height

            Rectangle {
                id: iconTile
                readonly property real side: card.compact ? 28 : 32
                anchors.left: parent.left
                width: side
                height: side
                radius: 10
                color: card.colors.iconBackground
                Icon {
                    anchors.centerIn: parent
                    name: card.item.icon
                    size: card.compact ? 16 : 18
                    color: card.colors.iconColor
                }
            }
            // Label, badge and chevron, pushed to the end edge.
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    id: labelText
                    objectName: "label"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(Math.ceil(labelMetrics.advanceWidth) + 1,
                                    Math.max(0, card.width - (card.compact ? 20 : 28) - iconTile.width - 12
                                             - (badge.visible ? badge.width + 6 : 0)
                                             - (chevron.visible ? chevron.width + 6 : 0)))
                    text: card.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: card.item.tone === "neutral" ? DashboardFonts.statLabelNeutral
                                                       : DashboardFonts.statLabel
                    color: card.colors.labelColor
                    TextMetrics {
                        id: labelMetrics
                        text: card.label
                        font: labelText.font
                    }
                }
                StatBadge {
                    id: badge
                    objectName: "badge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !!card.item.badge && !card.compact && !card.narrow
                    text: card.item.badge || ""
                    colors: card.colors
                }
                Icon {
                    id: chevron
                    objectName: "chevron"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.item.action !== ""
                    name: "expand_more"
                    size: 16
                    color: card.colors.labelColor
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        DnsFeatureChips {
            objectName: "chips"
            Layout.fillWidth: true
            visible: card.item.chips.length > 0
            features: card.item.chips
            tooltip: card.value
            compact: card.compact
            singleChip: card.compact && card.narrow
        }
        Text {
            objectName: "value"
            Layout.fillWidth: true
            visible: card.item.chips.length === 0
            text: card.value
            textFormat: Text.PlainText
            // Figures and addresses carry no direction: they start where the label does.
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: card.compact ? Theme.titleMedium.pixelSize : Theme.titleLarge.pixelSize
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.5
            color: card.colors.valueColor
        }
    }
}
