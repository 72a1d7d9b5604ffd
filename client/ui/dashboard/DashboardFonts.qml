pragma Singleton
import QtQuick
import Corvane.Views

// Text styles the dashboard's views share beyond the theme's type scale.
QtObject {
    readonly property font chip: Qt.font({ family: Theme.fontFamily, pixelSize: 11,
                                           weight: Font.ExtraBold, letterSpacing: 0.1 })
    readonly property font statLabel: Qt.font({ family: Theme.fontFamily, pixelSize: 11,
                                                weight: Font.ExtraBold, letterSpacing: 0.7 })
    readonly property font statLabelNeutral: Qt.font({ family: Theme.fontFamily, pixelSize: 11,
                                                       weight: Font.Bold, letterSpacing: 0.7 })
    readonly property font badge: Qt.font({ family: Theme.fontFamily, pixelSize: 9,
                                            weight: Font.Black, letterSpacing: 0.8,
                                            capitalization: Font.AllUppercase })
}
