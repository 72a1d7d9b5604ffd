import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The app's drop-down: a field-like box with the chosen text and a chevron at the end edge, and
// a list on the surface colour in the interface typeface, both mirrored for right-to-left.
// `labelOf(index)` gives a row's text (by default the model's `textRole`).
ComboBox {
    id: box

    property var labelOf: null

    function rowText(index, modelData) {
        if (labelOf) return labelOf(index)
        if (textRole && modelData && typeof modelData === "object") return String(modelData[textRole])
        return modelData !== undefined ? String(modelData) : ""
    }

    implicitHeight: 44
    font: Theme.bodyMedium
    leftPadding: mirrored ? 36 : 12
    rightPadding: mirrored ? 12 : 36

    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: Theme.bodyText
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideRight
    }
    indicator: Icon {
        x: box.mirrored ? 10 : box.width - width - 10
        y: (box.height - height) / 2
        name: "expand_more"
        variant: "rounded"
        size: 20
        color: Theme.mutedText
        rotation: box.popup.visible ? 180 : 0
    }
    background: Rectangle {
        radius: 12
        color: Theme.fieldFill
        border.width: box.activeFocus ? 1.5 : 1
        border.color: box.activeFocus ? Theme.primary : Theme.fieldOutline
        opacity: box.enabled ? 1 : 0.6
    }
    delegate: ItemDelegate {
        id: row
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : box.width
        highlighted: box.highlightedIndex === index
        padding: 10
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: box.rowText(row.index, row.modelData)
            textFormat: Text.PlainText
            font: box.currentIndex === row.index ? Theme.labelLarge : Theme.bodyMedium
            color: box.currentIndex === row.index ? Theme.primary : Theme.bodyText
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 8
            color: row.highlighted || row.hovered ? Theme.withAlpha(Theme.primary, 0.1) : "transparent"
        }
    }
    popup: Popup {
        y: box.height + 4
        width: box.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        contentItem: ListView {
            // The popup sits in the window's overlay, outside the root view's mirroring.
            LayoutMirroring.enabled: box.mirrored
            LayoutMirroring.childrenInherit: true
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.color: Theme.borderColor
        }
    }
}
