import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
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

    // The surface, its tint from the top-left corner and the outline, drawn as paths: nothing
    // is painted by script and no image is kept.
    Shape {
        id: surface
        anchors.fill: parent
        enabled: false
        readonly property var colors: card.colors

        component Outline: ShapePath {
            readonly property real r: Math.min(card.radius, (surface.width - 1) / 2, (surface.height - 1) / 2)
            readonly property real right: surface.width - 0.5
            readonly property real bottom: surface.height - 0.5
            startX: 0.5 + r; startY: 0.5
            PathLine { x: right - r; y: 0.5 }
            PathArc { x: right; y: 0.5 + r; radiusX: r; radiusY: r }
            PathLine { x: right; y: bottom - r }
            PathArc { x: right - r; y: bottom; radiusX: r; radiusY: r }
            PathLine { x: 0.5 + r; y: bottom }
            PathArc { x: 0.5; y: bottom - r; radiusX: r; radiusY: r }
            PathLine { x: 0.5; y: 0.5 + r }
            PathArc { x: 0.5 + r; y: 0.5; radiusX: r; radiusY: r }
        }
        Outline {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: surface.colors.surface
        }
        Outline {
            strokeWidth: 1
            strokeColor: surface.colors.outline
            fillColor: surface.colors.gradient ? "white" : "transparent"
            fillGradient: surface.colors.gradient ? tint : null
        }
        LinearGradient {
            id: tint
            x1: 0; y1: 0
            x2: surface.width; y2: surface.height
            GradientStop { position: 0; color: surface.colors.gradient ? surface.colors.gradient[0] : "transparent" }
            GradientStop { position: 0.5; color: surface.colors.gradient ? surface.colors.gradient[1] : "transparent" }
            GradientStop { position: 1; color: surface.colors.gradient ? surface.colors.gradient[2] : "transparent" }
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
