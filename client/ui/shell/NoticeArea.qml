import QtQuick
import Corvane.Views
import Corvane.Home

// The window's notice line: the latest of the controller's and the screens' notices, at the
// bottom centre over everything, for a few seconds. A new notice replaces the one shown.
Item {
    id: area

    property int bottomInset: 0
    // How long a notice stays; longer texts stay longer.
    readonly property int holdMs: Math.min(8000, 3000 + label.text.length * 40)

    function show(text) {
        if (!text) return
        label.text = text
        bar.shown = true
        hold.restart()
    }

    objectName: "corvane-notice-area"
    z: 50

    Connections {
        target: Home
        ignoreUnknownSignals: true
        function onMessage(text) { area.show(text) }
    }
    // The help centre's, wherever it was asked from (the sign-in panel's legal links too), and
    // a report's confirmation, also when its page has gone meanwhile.
    Connections {
        target: Home.help || null
        ignoreUnknownSignals: true
        function onNotice(text) { area.show(text) }
        function onIssueReportSent(message) { area.show(message) }
    }

    Rectangle {
        id: bar
        objectName: "corvane-notice"
        property bool shown: false
        visible: shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20 + area.bottomInset
        width: Math.min(area.width - 32, Math.max(label.implicitWidth, 120) + 40, 560)
        height: label.implicitHeight + 24
        radius: 14
        color: Theme.dark ? "#E2E8F0" : "#0F172A"
        Text {
            id: label
            objectName: "corvane-notice-text"
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font: Theme.bodyMedium
            color: Theme.dark ? "#0F172A" : "white"
        }
        // Takes the tap, so nothing under the notice gets it.
        MouseArea {
            anchors.fill: parent
            onClicked: bar.shown = false
        }
        Timer {
            id: hold
            interval: area.holdMs
            onTriggered: bar.shown = false
        }
    }
}
