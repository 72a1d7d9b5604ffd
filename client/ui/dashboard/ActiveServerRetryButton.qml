import QtQuick
import Corvane.Views

// The strip's try-again button after a failed catalogue load, built when first shown.
AccentTextButton {
    objectName: "corvane-active-server-retry"
}
