import QtQuick

// A Material Icons glyph by its name ("speed", "arrow_downward").
Text {
    id: icon

    property string name
    property real size: 24

    text: name
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    textFormat: Text.PlainText
    color: Theme.bodyText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
