import QtQuick
import Corvane.Views
import "DashboardRules.js" as Rules

// The four statistics cards in a grid that adapts to its width: one row of four from 900
// pixels on, else two rows of two. The protocol and DNS cards act; the others take no input.
Item {
    id: cards

    property string connectionState: "disconnected"
    property int elapsedSeconds: 0
    property string publicIpText
    property bool showRotatingIp: false
    property string protocolLabel
    property string dnsModeLabel
    property var dnsFeatures: []
    property bool dense: false
    signal openProtocolPicker()
    signal openDnsSettings()

    readonly property var grid: Rules.statGrid(width, dense)
    // The session time alone follows the clock: a tick while connected redraws that one value
    // instead of handing every card a new entry (which repaints their surfaces and remakes the
    // DNS chips).
    readonly property string sessionValue: Rules.sessionValue(connectionState, elapsedSeconds,
                                                              CorvaneLocalization.l10n,
                                                              (s) => Display.formatDuration(s))
    readonly property var items: Rules.statItems(connectionState, 0, publicIpText,
                                                 showRotatingIp, protocolLabel, dnsModeLabel,
                                                 dnsFeatures, CorvaneLocalization.l10n,
                                                 (s) => Display.formatDuration(s))
    readonly property real cellWidth: (width - (grid.columns - 1) * grid.gap) / grid.columns

    implicitHeight: grid.rows * grid.rowHeight + (grid.rows - 1) * grid.gap

    Repeater {
        model: cards.items.length
        Item {
            readonly property var entry: cards.items[index]
            readonly property real startX: (index % cards.grid.columns) * (cards.cellWidth + cards.grid.gap)
            x: CorvaneLocalization.rightToLeft ? cards.width - startX - width : startX
            y: Math.floor(index / cards.grid.columns) * (cards.grid.rowHeight + cards.grid.gap)
            width: cards.cellWidth
            height: cards.grid.rowHeight

            StatCard {
                anchors.fill: parent
                item: entry
                value: entry.id === "Session time" ? cards.sessionValue : entry.value
                compact: cards.grid.compactCards
            }
            RemoteFocusable {
                objectName: "corvane-stat-action-" + entry.id
                anchors.fill: parent
                visible: entry.action !== ""
                borderRadius: 20
                onActivate: entry.action === "protocol" ? cards.openProtocolPicker()
                                                        : cards.openDnsSettings()
            }
            // On the cell, not on the tap target over the card: a hover handler there would
            // keep the pointer from the DNS chips' tooltip below it.
            HoverHandler {
                enabled: entry.action !== ""
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
