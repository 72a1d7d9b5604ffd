import QtQuick
import Corvane.Views

// One row of the server browser: a location, an exact server or the recent connection. It
// shows the flag, the title with a check when selected and the subtitle; taps only report to
// the browser, which asks the controller.
Item {
    id: tile

    property var server: ({})
    property bool selected: false
    // Without it the tile is inert and keeps the plain pointer.
    property bool tappable: true
    property bool dense: false
    property string titleOverride: ""
    property string subtitleOverride: ""
    // The exact-server pill at the row's end, shown when the location has exact servers.
    property int exactCount: 0
    property bool expanded: false

    readonly property bool hovered: mouse.containsMouse
    readonly property string title: titleOverride !== "" ? titleOverride : (server.displayName || "")
    readonly property string subtitle: subtitleOverride !== "" ? subtitleOverride : (server.subtitle || "")
    readonly property real hInset: dense ? 10 : 14
    readonly property real vInset: dense ? 6 : 8

    signal tapped()
    signal toggled()

    implicitHeight: Math.max(48, content.height + 2 * vInset)
    implicitWidth: 280

    Rectangle {
        objectName: "corvane-server-tile-frame"
        anchors.fill: parent
        radius: tile.dense ? 12 : 14
        color: tile.selected ? Theme.withAlpha(Theme.indigo, Theme.dark ? 0.13 : 0.06)
             : tile.hovered ? Theme.blend("#F0F7FB", "#152234") : "transparent"
        border.width: 1
        border.color: tile.selected ? Theme.indigo : tile.hovered ? Theme.borderColor : "transparent"
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.dense ? 12 : 14
        color: Theme.withAlpha(Theme.indigo, 0.08)
        visible: mouse.pressed && tile.tappable
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: tile.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (tile.tappable) tile.tapped()
    }

    // Unwrapped widths: a wrapping text's own implicit width follows the width it is given.
    TextMetrics {
        id: titleMetrics
        text: tile.title
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: tile.dense ? Font.Bold : Font.Normal
    }
    TextMetrics {
        id: subtitleMetrics
        text: tile.subtitle
        font: Theme.bodySmall
    }

    Item {
        id: content
        x: tile.hInset
        width: tile.width - 2 * tile.hInset
        height: Math.max(flag.height, texts.implicitHeight, toggle.visible ? toggle.height : 0)
        anchors.verticalCenter: parent.verticalCenter

        CountryFlagBadge {
            id: flag
            objectName: "corvane-server-tile-flag"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            countryCode: tile.server.countryCode || ""
            flagEmoji: tile.server.flagEmoji || ""
            height: tile.dense ? 22 : 26
            width: height * 1.38
            radius: 5
        }
        ExactServerToggle {
            id: toggle
            objectName: "corvane-exact-server-toggle"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.exactCount > 0
            count: tile.exactCount
            expanded: tile.expanded
            dense: tile.dense
            onToggled: tile.toggled()
        }
        Column {
            id: texts
            anchors.left: flag.right
            anchors.leftMargin: tile.dense ? 10 : 12
            anchors.right: toggle.visible ? toggle.left : parent.right
            anchors.rightMargin: toggle.visible ? (tile.dense ? 4 : 6) : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Row {
                id: titleRow
                width: parent.width
                spacing: 6
                Text {
                    objectName: "corvane-server-tile-title"
                    width: Math.min(Math.ceil(titleMetrics.advanceWidth) + 1, titleRow.width - (tile.selected ? 22 : 0))
                    text: tile.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    wrapMode: tile.titleOverride !== "" ? Text.NoWrap : Text.Wrap
                    maximumLineCount: tile.titleOverride !== "" ? 1 : 100
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: tile.dense ? Font.Bold : Font.Normal
                    color: Theme.bodyText
                }
                Icon {
                    objectName: "corvane-server-tile-check"
                    visible: tile.selected
                    name: "check"
                    variant: "rounded"
                    size: 16
                    color: Theme.indigo
                }
            }
            Text {
                id: subtitleText
                objectName: "corvane-server-tile-subtitle"
                visible: text !== ""
                // At the start edge, mirrored in Arabic: a column places a narrower child left.
                anchors.left: parent.left
                width: Math.min(Math.ceil(subtitleMetrics.advanceWidth) + 1, parent.width)
                text: tile.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                wrapMode: tile.subtitleOverride !== "" ? Text.NoWrap : Text.Wrap
                maximumLineCount: tile.subtitleOverride !== "" ? 1 : 100
                font: Theme.bodySmall
                color: Theme.mutedText
            }
        }
    }
}
