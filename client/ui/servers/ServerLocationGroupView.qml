import QtQuick
import Corvane.Views

// One location with its exact servers: the location row (a tap selects it and opens a closed
// list) and, below it, the exact servers, always drawn dense.
Column {
    id: view

    property var location: ({})
    property var servers: []
    property string selectedServerId
    property bool dense: false
    property bool expanded: false

    signal selectServer(string id)
    signal toggle()

    spacing: 0
    bottomPadding: dense ? 4 : 6

    ServerTile {
        objectName: "corvane-location-" + (view.location.id || "")
        width: view.width
        server: view.location
        selected: view.location.id === view.selectedServerId
        dense: view.dense
        exactCount: view.servers.length
        expanded: view.expanded
        onTapped: {
            view.selectServer(view.location.id)
            if (view.servers.length > 0 && !view.expanded) view.toggle()
        }
        onToggled: view.toggle()
    }

    Item {
        id: drawer
        objectName: "corvane-exact-servers-" + (view.location.id || "")
        width: view.width
        visible: view.servers.length > 0 && (height > 0 || view.expanded)
        clip: true
        height: view.expanded ? list.implicitHeight : 0
        opacity: view.expanded ? 1 : 0
        Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 180 } }

        Column {
            id: list
            // Indented from the start, whichever side that is.
            x: LayoutMirroring.enabled ? 0 : (view.dense ? 16 : 24)
            width: drawer.width - (view.dense ? 16 : 24)
            topPadding: view.dense ? 3 : 5
            spacing: 3
            Repeater {
                model: view.expanded || drawer.height > 0 ? view.servers : []
                delegate: ServerTile {
                    required property var modelData
                    objectName: "corvane-exact-server-" + modelData.id
                    width: list.width
                    server: modelData
                    selected: modelData.id === view.selectedServerId
                    dense: true
                    onTapped: view.selectServer(modelData.id)
                }
            }
        }
    }
}
