import QtQuick
import Corvane.Home
import Corvane.Views

// The connect-failure destination over the controller's face.
ConnectFailurePageView {
    readonly property int navHelp: 4

    failure: Home.connectFailure && Home.connectFailure.present ? Home.connectFailure
                                                                : ({ reason: "attemptFailed" })
    // A retry clears the failure first, so a retry that fails again shows the new failure.
    onRetry: {
        Home.dismissConnectFailure()
        Home.toggleConnection()
    }
    onDismiss: Home.dismissConnectFailure()
    onChooseServer: Home.openServerList()
    onOpenHelp: {
        Home.dismissConnectFailure()
        Home.setNav(navHelp)
    }
}
