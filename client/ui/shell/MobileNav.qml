import QtQuick
import Corvane.Views

// The compact layout's floating bottom bar: dashboard, settings and help in equal shares.
// The speed test has no item; while it is shown the dashboard item is highlighted.
Item {
    id: bar

    property int current: 0
    signal select(int nav)

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool large: width >= 380
    readonly property real iconSize: large ? 21 : 20
    readonly property real labelSize: large ? 9.5 : 9
    readonly property int highlighted: current === NavItems.speedtest ? NavItems.dashboard : current

    objectName: "corvane-mobile-nav"
    implicitHeight: row.implicitHeight

    SoftShadowPainter {
        x: -blur
        y: -blur
        width: bar.width + 2 * blur
        height: bar.height + 2 * blur
        blur: 18
        offsetY: 6
        radius: 26
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.30 : 0.10)
    }
    Rectangle {
        anchors.fill: parent
        radius: 26
        color: Theme.withAlpha(Theme.surface, 0.97)
        border.width: 1
        border.color: Theme.borderColor
    }

    Row {
        id: row
        width: parent.width
        Repeater {
            model: NavItems.compactItems
            Item {
                id: item
                required property var modelData
                readonly property bool highlighted: modelData.nav === bar.highlighted
                readonly property color tint: highlighted ? Theme.primary : Theme.mutedText
                readonly property real sideInset: bar.large ? 2 : 1
                readonly property real verticalInset: bar.large ? 10 : 9

                objectName: "corvane-nav-" + NavItems.name(modelData.nav)
                width: row.width / NavItems.compactItems.length
                implicitHeight: column.implicitHeight + 2 * verticalInset
                height: implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: label.text

                Column {
                    id: column
                    x: item.sideInset
                    y: item.verticalInset
                    width: item.width - 2 * item.sideInset
                    spacing: 4
                    Icon {
                        objectName: "corvane-nav-" + NavItems.name(item.modelData.nav) + "-icon"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: item.modelData.icon
                        variant: item.modelData.variant
                        size: bar.iconSize
                        color: item.tint
                    }
                    Text {
                        id: label
                        objectName: "corvane-nav-" + NavItems.name(item.modelData.nav) + "-label"
                        width: parent.width
                        height: Math.ceil(font.pixelSize * 1.2)
                        text: bar.l10n[item.modelData.label]
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        maximumLineCount: 1
                        lineHeight: 1.0
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 6
                        font.family: Theme.fontFamily
                        font.pixelSize: Math.round(bar.labelSize)
                        font.weight: item.highlighted ? Font.Bold : Font.DemiBold
                        color: item.tint
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.select(item.modelData.nav)
                }
            }
        }
    }
}
