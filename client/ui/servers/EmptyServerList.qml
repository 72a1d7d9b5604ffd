import QtQuick
import Corvane.Views

// What the list shows without rows: a spinner while the catalogue loads, otherwise a globe with
// the status text, and the retry button when the catalogue could not be loaded.
Item {
    id: empty

    // "loading", "unavailable" or "ready".
    property string status: "ready"
    property string text
    property bool canRetry: true

    readonly property var l10n: CorvaneLocalization.l10n

    signal retry()

    implicitHeight: column.implicitHeight + 56
    implicitWidth: 240

    Column {
        id: column
        x: 8
        y: 28
        width: empty.width - 16
        spacing: 10
        ProgressSpinner {
            objectName: "corvane-server-catalog-progress"
            visible: empty.status === "loading"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
        }
        Icon {
            visible: empty.status !== "loading"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "travel_explore"
            variant: "rounded"
            size: 32
            color: Theme.mutedText
        }
        Text {
            objectName: "corvane-empty-server-list-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.text !== "" ? empty.text
                  : empty.status === "loading" ? empty.l10n.loadingLocations
                  : empty.status === "unavailable" ? empty.l10n.couldNotLoadServers
                  : empty.l10n.noLocationsAvailable
            textFormat: Text.PlainText
            font: Theme.titleSmall
            color: Theme.bodyText
        }
        AccentTextButton {
            objectName: "corvane-server-list-retry"
            visible: empty.status === "unavailable" && empty.canRetry
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.l10n.tryAgain
            onClicked: empty.retry()
        }
    }
}
