import QtQuick

// A card's small upper-case pill in the card's tone.
Rectangle {
    id: badge

    property string text
    property var colors

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: colors.badgeBackground
    border.width: 1
    border.color: colors.badgeOutline

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font: DashboardFonts.badge
        color: badge.colors.badgeForeground
    }
}
