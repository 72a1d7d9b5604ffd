import QtQuick
import Corvane.Views
import "DashboardRules.js" as Rules

// The DNS filters as chips in one row; when they do not all fit, the first ones and a "+n"
// chip that counts as on only when every hidden filter is on. Hovering shows the DNS mode.
Item {
    id: chips

    // [{label, enabled}]
    property var features: []
    property string tooltip
    property bool compact: false
    property bool singleChip: false

    readonly property real gap: compact ? 4 : 5
    readonly property real padding: compact ? 16 : 18
    readonly property int shownCount: {
        const widths = []
        for (let i = 0; i < features.length; ++i)
            widths.push(widthOf(features[i].label))
        return Rules.visibleChipCount(widths, (hidden) => widthOf("+" + hidden), gap, width, singleChip)
    }
    readonly property var overflowFeatures: features.slice(shownCount)
    readonly property real overflowReserve: overflowFeatures.length > 0
                                            ? widthOf("+" + overflowFeatures.length) + gap : 0

    function widthOf(label) {
        return metrics.advanceWidth(String(label)) + padding
    }

    implicitHeight: row.implicitHeight
    clip: true

    FontMetrics {
        id: metrics
        font: DashboardFonts.chip
    }

    Row {
        id: row
        spacing: chips.gap
        Repeater {
            model: chips.features.slice(0, chips.shownCount)
            DnsFeatureChip {
                objectName: "corvane-dns-chip-" + index
                label: modelData.label
                enabledFeature: !!modelData.enabled
                compact: chips.compact
                width: Math.min(implicitWidth, Math.max(0, chips.width - chips.overflowReserve))
            }
        }
        DnsFeatureChip {
            objectName: "corvane-dns-chip-more"
            visible: chips.overflowFeatures.length > 0
            label: "+" + chips.overflowFeatures.length
            enabledFeature: chips.overflowFeatures.every((f) => !!f.enabled)
            compact: chips.compact
        }
    }

    HoverHandler {
        id: hover
    }
    CorvaneToolTip {
        objectName: "corvane-dns-tooltip"
        shown: hover.hovered && chips.tooltip !== ""
        text: chips.tooltip
    }
}
