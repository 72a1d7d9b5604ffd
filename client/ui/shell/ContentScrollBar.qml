import QtQuick
import Corvane.Views

// A content area's vertical scroll bar. The areas build it after the window's first frame,
// in which it is not drawn (it shows only while the content moves or the pointer is on it).
CorvaneScrollBar {
    objectName: "corvane-content-scroll-bar"
}
