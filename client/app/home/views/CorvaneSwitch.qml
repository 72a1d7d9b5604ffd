import QtQuick
import Corvane.Views

// The app's switch: a teal track when on, a muted one when off, a white knob, and an accent
// ring while the keyboard is on it. Drawn from plain items, so a page showing one reads no
// controls library. A tap or Space, Enter or Return flips it; a drag past the middle sets it
// to that side. `toggled` follows a flip by the user, never a change of `checked` from code.
Item {
    id: control

    property bool checked: false
    readonly property bool pressed: pointer.pressed || keyDown
    readonly property bool down: pressed
    readonly property bool hovered: pointer.containsMouse
    readonly property bool mirrored: LayoutMirroring.enabled
    // Focus from the keyboard only: a tap focuses the switch without the ring.
    readonly property bool visualFocus: activeFocus && !pointerFocus
    property real padding: 4
    readonly property alias indicator: track

    property bool keyDown: false
    property bool pointerFocus: false

    signal toggled()
    signal clicked()

    function flipTo(value) {
        clicked()
        if (value === checked)
            return
        checked = value
        toggled()
    }
    function toggle() {
        checked = !checked
    }

    implicitWidth: track.implicitWidth + 2 * padding
    implicitHeight: track.implicitHeight + 2 * padding
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { pointerFocus = false; keyDown = false }

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) flipTo(!checked)
    Accessible.onToggleAction: if (enabled) flipTo(!checked)

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (!event.isAutoRepeat)
                keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!event.isAutoRepeat && keyDown) {
                keyDown = false
                flipTo(!checked)
            }
        }
    }

    SwitchTrack {
        id: track
        x: control.padding + (control.width - 2 * control.padding - width) / 2
        y: control.padding + (control.height - 2 * control.padding - height) / 2
        checked: control.checked
        mirrored: control.mirrored
        focusRing: control.visualFocus
        opacity: control.enabled ? 1 : 0.5
    }

    MouseArea {
        id: pointer

        property real pressX: 0
        property bool dragged: false

        anchors.fill: parent
        hoverEnabled: Qt.styleHints.useHoverEffects
        onPressed: mouse => {
            pressX = mouse.x
            dragged = false
            if (!control.activeFocus) {
                control.pointerFocus = true
                control.forceActiveFocus(Qt.MouseFocusReason)
            }
        }
        onPositionChanged: mouse => {
            if (pressed && Math.abs(mouse.x - pressX) > Qt.styleHints.startDragDistance) {
                dragged = true
                preventStealing = true
            }
        }
        onReleased: mouse => {
            preventStealing = false
            if (dragged) {
                const endSide = mouse.x > track.x + track.width / 2
                control.flipTo(endSide !== control.mirrored)
            } else {
                // Held until released, as a slider is: a press that wanders off still flips.
                control.flipTo(!control.checked)
            }
        }
    }
}
