import QtQuick
import Corvane.Views

// One choice of the protocol picker: the leading square, the title with its badges, the
// subtitle, and the radio mark when it can be chosen.
Rectangle {
    id: row

    property bool selected: false
    property string rankText
    property string title
    property string subtitle
    property bool recommended: false
    property bool isFastest: false
    property string statusLabel
    // The place in the test's ranking; 0: none.
    property int speedRank: 0
    property bool testingNow: false
    property bool passed: false
    property var warnings: []
    property bool tappable: true
    property ProtocolPickerColors colors: ProtocolPickerColors {}

    readonly property var l10n: CorvaneLocalization.l10n

    signal tapped()

    objectName: "corvane-protocol-" + title
    implicitHeight: Math.max(48, content.implicitHeight + 14)
    radius: 15
    color: selected || testingNow ? colors.highlightFill : (mouse.containsMouse && tappable ? Theme.withAlpha(colors.accent, 0.07) : "transparent")
    border.width: 1
    border.color: selected || testingNow ? colors.highlightBorder : "transparent"
    Behavior on color { ColorAnimation { duration: 200 } }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.tappable
        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }

    Item {
        id: content
        x: 11
        width: row.width - 22
        implicitHeight: Math.max(square.height, middle.implicitHeight)
        height: implicitHeight
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            id: square
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 11
            color: row.selected ? row.colors.button : row.colors.neutral
            Rectangle {
                visible: row.testingNow
                anchors.centerIn: parent
                width: 9
                height: 9
                radius: 4.5
                color: row.colors.accent
            }
            Icon {
                visible: !row.testingNow && row.passed && !row.tappable
                anchors.centerIn: parent
                name: "check"
                variant: "rounded"
                size: 16
                color: row.colors.accent
            }
            Text {
                visible: !row.testingNow && !(row.passed && !row.tappable)
                anchors.centerIn: parent
                text: row.rankText
                textFormat: Text.PlainText
                font: Theme.labelSmall
                color: row.selected ? "white" : row.colors.muted
            }
        }
        Column {
            id: middle
            anchors.left: square.right
            anchors.leftMargin: 11
            anchors.right: radio.visible ? radio.left : parent.right
            anchors.rightMargin: radio.visible ? 9 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Flow {
                width: parent.width
                spacing: 6
                Text {
                    objectName: "corvane-protocol-row-title"
                    text: row.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: row.colors.strong
                }
                ProtocolPickerBadge {
                    objectName: "corvane-protocol-recommended"
                    visible: row.recommended
                    label: row.l10n.protocolRecommended
                    colors: row.colors
                }
                ProtocolPickerBadge {
                    objectName: "corvane-protocol-rank-" + row.speedRank
                    visible: row.speedRank > 0
                    label: Number(row.speedRank).toLocaleString(Qt.locale(CorvaneLocalization.language), "f", 0)
                    colors: row.colors
                    Accessible.name: row.l10n.format("protocolTestRank", [String(row.speedRank)])
                }
                ProtocolPickerBadge {
                    objectName: "corvane-protocol-fastest"
                    visible: row.isFastest
                    highlight: true
                    label: row.l10n.protocolFastest
                    colors: row.colors
                }
            }
            Text {
                visible: text !== ""
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodySmall
                color: row.colors.muted
            }
            Text {
                objectName: "corvane-protocol-status"
                visible: text !== ""
                width: parent.width
                text: [row.statusLabel].concat(row.warnings).filter(t => !!t).join("  ·  ")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font: Theme.labelMedium
                color: row.testingNow || row.passed ? row.colors.accent : row.colors.muted
            }
        }
        Rectangle {
            id: radio
            objectName: "corvane-protocol-radio"
            visible: row.tappable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 21
            height: 21
            radius: 10.5
            color: row.selected ? row.colors.button : "transparent"
            border.width: 1.4
            border.color: row.selected ? row.colors.button : row.colors.muted
            Icon {
                anchors.centerIn: parent
                visible: row.selected
                name: "check"
                variant: "rounded"
                size: 15
                color: "white"
            }
        }
    }
}
