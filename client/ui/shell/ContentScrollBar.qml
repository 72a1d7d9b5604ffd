import QtQuick
import QtQuick.Controls.Basic

// A content area's vertical scroll bar, made the `flickable`'s own once built. The areas
// build it after the window's first frame, in which it is not drawn (it shows only while
// the content moves or the pointer is on it), so the controls library is read after it.
ScrollBar {
    id: bar

    required property Flickable flickable

    Component.onCompleted: {
        parent = flickable
        flickable.ScrollBar.vertical = bar
    }
}
