import QtQuick

// A tap target without hover or ripple effects; with keyboard focus it draws a 3-unit outline
// in the primary colour over its child. Enter, Return and Space activate it as a tap does.
Item {
    id: target

    signal activate()
    property real borderRadius: 0
    property bool focused: false
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    activeFocusOnTab: true

    function handleFocusChange(value) {
        if (value !== focused)
            focused = value
    }

    onActiveFocusChanged: handleFocusChange(activeFocus)
    Keys.onReturnPressed: target.activate()
    Keys.onEnterPressed: target.activate()
    Keys.onSpacePressed: target.activate()

    Item {
        id: holder
        anchors.fill: parent
    }

    TapHandler {
        onTapped: target.activate()
    }

    Rectangle {
        anchors.fill: parent
        visible: target.focused
        color: "transparent"
        radius: target.borderRadius
        border.width: 3
        border.color: Theme.primary
    }
}
