import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Views
import Corvane.Home

// Sign in or create an account. The application checks and sends; the panel shows the
// answer. Its fields live as long as the panel: closing it forgets them.
Item {
    id: panel

    property string pageKey
    readonly property var account: Home.account
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property bool registering: Home.authMode === "register"
    readonly property bool busy: !!account && account.busy
    property bool passwordVisible: false
    property bool termsAccepted: false
    property bool keepSignedIn: true
    readonly property int strength: account ? account.passwordStrength(password.text) : 0
    readonly property var strengthLabels: [l10n.passwordTooWeak, l10n.passwordWeak, l10n.passwordFair,
                                           l10n.passwordGood, l10n.passwordStrong]
    readonly property var strengthColours: ["transparent", "#F43F5E", "#F59E0B", "#0EA5E9", "#10B981"]

    function submit() {
        if (!account) return
        account.submit(registering ? "register" : "login", email.text, password.text, name.text,
                       termsAccepted)
    }
    function openLegal(url) { if (Home.help) Home.help.openLegalUrl(url) }

    objectName: "corvane-auth-panel"
    implicitHeight: flick.contentHeight + 64
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: if (account) account.begin()
    Component.onDestruction: if (account) account.end()

    Flickable {
        id: flick
        objectName: "corvane-auth-scroll"
        anchors.fill: parent
        anchors.margins: 32
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: flick.width
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                CorvaneBrandMark { size: 36; radius: 12; borderWidth: 1; borderColor: Theme.borderColor }
                Text {
                    Layout.fillWidth: true
                    text: "CorvaneVPN"
                    textFormat: Text.PlainText
                    font: Theme.titleLarge
                    color: Theme.bodyText
                    horizontalAlignment: Text.AlignLeft
                }
                Icon {
                    objectName: "corvane-auth-close"
                    name: "close"; variant: "rounded"; size: 22; color: Theme.mutedText
                    CorvaneToolTip { shown: closeHover.hovered; text: panel.l10n.continueAsGuest }
                    HoverHandler { id: closeHover }
                    TapHandler { onTapped: Home.dismissAuthPanel() }
                }
            }
            Text {
                objectName: "corvane-auth-title"
                Layout.fillWidth: true
                text: panel.registering ? panel.l10n.createYourAccount : panel.l10n.welcomeBack
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headlineSmall
                color: Theme.bodyText
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                Layout.fillWidth: true
                text: panel.registering ? panel.l10n.startProtectingYourConnectionInUnder
                                        : panel.l10n.signInToContinueToCorvanevpn
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.mutedText
                horizontalAlignment: Text.AlignLeft
            }
            AuthField {
                id: name
                objectName: "corvane-auth-name"
                visible: panel.registering
                Layout.fillWidth: true
                label: panel.l10n.fullName
                hint: panel.l10n.vemrikOsso
            }
            AuthField {
                id: email
                objectName: "corvane-auth-email"
                Layout.fillWidth: true
                label: panel.l10n.email
                hint: "name@example.com"
            }
            AuthField {
                id: password
                objectName: "corvane-auth-password"
                Layout.fillWidth: true
                label: panel.l10n.password
                hint: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                trailingText: panel.registering ? "" : panel.l10n.forgot
                echoMode: panel.passwordVisible ? TextInput.Normal : TextInput.Password
                endIcon: panel.passwordVisible ? "visibility_off" : "visibility"
                onEndIconClicked: panel.passwordVisible = !panel.passwordVisible
            }
            ColumnLayout {
                objectName: "corvane-auth-strength"
                visible: panel.registering && password.text !== ""
                Layout.fillWidth: true
                spacing: 6
                Row {
                    id: meter
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: 4
                        Rectangle {
                            required property int index
                            width: (meter.width - 18) / 4
                            height: 4
                            radius: 2
                            color: index < panel.strength ? panel.strengthColours[panel.strength] : Theme.mutedSurface
                        }
                    }
                }
                Text {
                    objectName: "corvane-auth-strength-label"
                    text: panel.strengthLabels[panel.strength]
                    textFormat: Text.PlainText
                    font: Theme.bodySmall
                    color: Theme.mutedText
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                CorvaneCheckBox {
                    objectName: panel.registering ? "corvane-auth-terms" : "corvane-auth-keep"
                    checked: panel.registering ? panel.termsAccepted : panel.keepSignedIn
                    onToggled: {
                        if (panel.registering) panel.termsAccepted = checked
                        else panel.keepSignedIn = checked
                    }
                }
                Text {
                    visible: !panel.registering
                    Layout.fillWidth: true
                    text: panel.l10n.keepMeSignedIn
                    textFormat: Text.PlainText
                    font: Theme.bodySmall
                    color: Theme.mutedText
                    horizontalAlignment: Text.AlignLeft
                }
                Flow {
                    visible: panel.registering
                    Layout.fillWidth: true
                    spacing: 4
                    Text { text: panel.l10n.iAgreeToThe; textFormat: Text.PlainText; font: Theme.bodySmall; color: Theme.mutedText }
                    Text {
                        objectName: "corvane-auth-terms-link"
                        text: panel.l10n.terms; textFormat: Text.PlainText; font.family: Theme.fontFamily
                        font.pixelSize: 12; font.underline: true; color: "#6366F1"
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: panel.openLegal(Home.help ? Home.help.termsUrl : "") }
                    }
                    Text { text: panel.l10n.and; textFormat: Text.PlainText; font: Theme.bodySmall; color: Theme.mutedText }
                    // The full stop follows the link without a gap and without its underline.
                    Row {
                        Text {
                            objectName: "corvane-auth-privacy-link"
                            text: panel.l10n.privacyPolicy; textFormat: Text.PlainText; font.family: Theme.fontFamily
                            font.pixelSize: 12; font.underline: true; color: "#6366F1"
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: panel.openLegal(Home.help ? Home.help.privacyUrl : "") }
                        }
                        Text { text: "."; textFormat: Text.PlainText; font: Theme.bodySmall; color: Theme.mutedText }
                    }
                }
            }
            Rectangle {
                objectName: "corvane-auth-error"
                visible: !!panel.account && panel.account.errorText !== ""
                Layout.fillWidth: true
                implicitHeight: errorText.implicitHeight + 24
                radius: 14
                color: Theme.blend("#FEF2F2", "#2A1219")
                border.width: 1
                border.color: Theme.blend("#FECACA", "#5B2330")
                Text {
                    id: errorText
                    objectName: "corvane-auth-error-text"
                    x: 12; y: 12
                    width: parent.width - 24
                    text: panel.account ? panel.account.errorText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: Theme.blend("#991B1B", "#FCA5A5")
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Button {
                id: submitButton
                objectName: "corvane-auth-submit"
                Layout.fillWidth: true
                implicitHeight: 48
                enabled: !panel.busy && (!panel.registering || panel.termsAccepted)
                onClicked: panel.submit()
                contentItem: Item {
                    BusyRing { objectName: "corvane-auth-busy"; anchors.centerIn: parent; size: 18; color: "white"; visible: panel.busy; running: visible }
                    Text {
                        anchors.centerIn: parent
                        visible: !panel.busy
                        text: panel.registering ? panel.l10n.createAccount : panel.l10n.signIn
                        textFormat: Text.PlainText
                        font: Theme.labelLarge
                        color: "white"
                    }
                }
                background: Rectangle {
                    radius: 14
                    color: submitButton.enabled ? "#6366F1" : Theme.withAlpha(Qt.color("#6366F1"), 0.45)
                }
            }
            RowLayout {
                visible: panel.registering
                spacing: 4
                Icon { name: "check"; variant: "rounded"; size: 16; color: Theme.green }
                Text { text: panel.l10n.worksOnAllDevices; textFormat: Text.PlainText; font: Theme.bodySmall; color: Theme.mutedText }
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                spacing: 4
                Text {
                    text: panel.registering ? panel.l10n.alreadyHaveAnAccount : panel.l10n.donTHaveAnAccount
                    textFormat: Text.PlainText; font: Theme.bodySmall; color: Theme.mutedText
                }
                RemoteFocusable {
                    borderRadius: 8
                    width: switchText.implicitWidth
                    height: switchText.implicitHeight
                    Text {
                        id: switchText
                        objectName: "corvane-auth-mode-switch"
                        text: panel.registering ? panel.l10n.signIn : panel.l10n.createOne
                        textFormat: Text.PlainText; font.family: Theme.fontFamily; font.pixelSize: 12
                        font.weight: Font.Bold; color: "#6366F1"
                        TapHandler { onTapped: Home.openAuthPanel(panel.registering ? "login" : "register") }
                    }
                }
            }
            Button {
                objectName: "corvane-auth-guest"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                onClicked: Home.dismissAuthPanel()
                contentItem: Text {
                    text: panel.l10n.continueAsGuest
                    textFormat: Text.PlainText; font: Theme.labelLarge; color: "#6366F1"
                }
                background: Item {}
            }
        }
    }
}
