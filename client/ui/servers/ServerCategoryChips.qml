import QtQuick
import Corvane.Views

// One sideways-scrolling row of category chips: "all locations" first, then each category.
Flickable {
    id: chips

    // Rows of {slug, name}, in the controller's order.
    property var categories
    property string activeSlug
    property bool dense: false

    readonly property var l10n: CorvaneLocalization.l10n

    signal chosen(string slug)

    implicitHeight: row.implicitHeight
    contentWidth: Math.max(width, row.implicitWidth)
    contentHeight: row.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    // Right to left the row starts at the right edge, with "all locations" in view.
    function showStart() {
        contentX = LayoutMirroring.enabled ? Math.max(0, contentWidth - width) : 0
    }
    onContentWidthChanged: showStart()
    onWidthChanged: showStart()
    LayoutMirroring.onEnabledChanged: showStart()

    Row {
        id: row
        // Right to left, a short row stands at the right edge too.
        x: LayoutMirroring.enabled ? chips.contentWidth - width : 0
        spacing: chips.dense ? 6 : 8
        ServerCategoryChip {
            objectName: "corvane-category-chip-all"
            label: chips.l10n.allLocations
            selected: chips.activeSlug === ""
            dense: chips.dense
            onTapped: chips.chosen("")
        }
        Repeater {
            model: chips.categories
            delegate: ServerCategoryChip {
                required property string slug
                required property string name
                objectName: "corvane-category-chip-" + slug
                label: name
                selected: slug === chips.activeSlug
                dense: chips.dense
                onTapped: chips.chosen(slug)
            }
        }
    }
}
