import QtQuick

// A Material Icons glyph by its name ("speed", "arrow_downward"), in the filled, rounded or
// outlined variant.
Text {
    id: icon

    property string name
    property real size: 24
    // "filled", "rounded" or "outlined".
    property string variant: "filled"

    text: name
    font.family: variant === "rounded" ? Theme.iconFontRounded
               : variant === "outlined" ? Theme.iconFontOutlined : Theme.iconFontFamily
    font.pixelSize: size
    textFormat: Text.PlainText
    color: Theme.bodyText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
