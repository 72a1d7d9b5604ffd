import QtQuick
import QtQuick.Layouts
import Corvane.Views

// One block of an article, drawn by its type (exact match); any other type is a paragraph.
ColumnLayout {
    id: view

    property var block: ({})
    readonly property string type: block.type || ""
    readonly property var texts: (block.items || []).filter(item => typeof item === "string")
    readonly property var maps: (block.items || []).filter(item => item !== null && typeof item === "object")
    readonly property bool callout: type === "callout" || type === "warning"
    readonly property color accent: type === "warning" ? Theme.amber : "#0EA5E9"

    spacing: 8

    // Numbered steps.
    Repeater {
        model: view.type === "steps" ? view.texts : []
        RowLayout {
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 26; height: 26; radius: 13
                color: Theme.tertiary
                Text {
                    anchors.centerIn: parent
                    text: String(index + 1)
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.ExtraBold
                    color: "white"
                }
            }
            HelpText { Layout.fillWidth: true; text: modelData; lineHeight: 1.35 }
        }
    }
    // Check-mark list.
    Repeater {
        model: view.type === "bullets" ? view.texts : []
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 10
            Icon { Layout.alignment: Qt.AlignTop; name: "check"; variant: "rounded"; size: 18; color: Theme.green }
            HelpText { Layout.fillWidth: true; text: modelData; lineHeight: 1.35 }
        }
    }
    Rectangle {
        visible: view.callout
        Layout.fillWidth: true
        implicitHeight: calloutRow.implicitHeight + 24
        radius: 14
        color: Theme.withAlpha(view.accent, 0.10)
        border.width: 1
        border.color: Theme.withAlpha(view.accent, 0.22)
        RowLayout {
            id: calloutRow
            x: 12; y: 12
            width: parent.width - 24
            spacing: 10
            Icon {
                Layout.alignment: Qt.AlignTop
                name: view.type === "warning" ? "warning_amber" : "info_outline"
                variant: "rounded"; size: 20; color: view.accent
            }
            HelpText { Layout.fillWidth: true; text: view.block.text || ""; font.bold: true; color: view.accent; lineHeight: 1.35 }
        }
    }
    // Expandable questions; each starts collapsed.
    Repeater {
        model: view.type === "faq" ? view.maps : []
        ColumnLayout {
            id: faq
            required property var modelData
            property bool open: false
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                HelpText {
                    Layout.fillWidth: true
                    font: Theme.titleSmall
                    text: faq.modelData.question !== undefined && faq.modelData.question !== null
                          ? String(faq.modelData.question) : "Question"
                }
                Icon { name: faq.open ? "expand_less" : "expand_more"; variant: "rounded"; size: 20; color: Theme.mutedText }
                TapHandler { onTapped: faq.open = !faq.open }
            }
            HelpText {
                visible: faq.open
                Layout.fillWidth: true
                muted: true
                text: faq.modelData.answer !== undefined && faq.modelData.answer !== null
                      ? String(faq.modelData.answer) : ""
            }
        }
    }
    HelpText {
        visible: view.type === "link"
        Layout.fillWidth: true
        text: view.block.text || ""
        color: "#0EA5E9"
        font.bold: true
    }
    HelpText {
        visible: ["steps", "bullets", "callout", "warning", "faq", "link"].indexOf(view.type) < 0
        Layout.fillWidth: true
        text: view.block.text || ""
        lineHeight: 1.45
    }
}
