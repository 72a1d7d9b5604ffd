import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The dashboard's kill-switch row: its title and a switch. The switch shows the saved value;
// a flip asks the controller, and the new position stands once the controller saved it.
RowLayout {
    id: row

    property bool checked: false
    // Until the window has drawn its first frame the row draws the switch's track alone and
    // builds the switch after it, so the controls library is read after that frame.
    property bool live: true
    signal toggled(bool value)

    function build() {
        if (live && !control.item)
            control.setSource("KillSwitchControl.qml", { saved: row.checked })
    }
    onLiveChanged: build()
    Component.onCompleted: build()

    spacing: 12

    Icon {
        Layout.preferredWidth: size
        Layout.preferredHeight: size
        name: "shield"
        size: 20
        color: Theme.primary
    }
    Text {
        Layout.fillWidth: true
        text: CorvaneLocalization.l10n.killSwitch
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.titleSmall
        color: Theme.bodyText
    }
    // The switch's picture, where the switch draws its track (inside its padding of 4).
    Item {
        visible: !control.item
        implicitWidth: track.implicitWidth + 8
        implicitHeight: track.implicitHeight + 8
        SwitchTrack {
            id: track
            x: 4
            y: 4
            checked: row.checked
            mirrored: row.LayoutMirroring.enabled
            opacity: row.enabled ? 1 : 0.5
        }
    }
    Loader {
        id: control
        visible: item !== null
        onLoaded: {
            item.saved = Qt.binding(() => row.checked)
            item.asked.connect(row.toggled)
        }
    }
}
