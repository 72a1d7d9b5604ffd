import QtQuick
import Corvane.Views

// The app's switch as it is drawn: a teal track when on, a muted one when off, a white knob at
// the end edge when on, and an accent ring while the keyboard is on it. CorvaneSwitch draws it
// as its indicator; a row that builds its switch later draws it alone until then.
Rectangle {
    id: track

    property bool checked: false
    property bool mirrored: false
    property bool focusRing: false

    implicitWidth: 44
    implicitHeight: 24
    radius: height / 2
    color: checked ? Theme.primary : Theme.withAlpha(Theme.mutedText, 0.3)
    Behavior on color { ColorAnimation { duration: 120 } }
    Rectangle {
        width: 18
        height: 18
        radius: 9
        y: 3
        x: track.checked !== track.mirrored ? parent.width - width - 3 : 3
        color: "white"
        Behavior on x { NumberAnimation { duration: 120 } }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.withAlpha(Theme.primary, 0.5)
        visible: track.focusRing
    }
}
