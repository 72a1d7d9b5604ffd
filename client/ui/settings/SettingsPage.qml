import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Home
import Corvane.Views

// The settings destination: account, appearance, language, security, connection defaults and
// the version. It owns no setting: each control asks the controller, and shows the saved value
// once the controller has stored it.
Item {
    id: page
    objectName: "corvane-settings-page"

    // Set by the shell; unused here (the page scrolls in the shell's viewport).
    property real mobilePageHeight: NaN
    // This build runs on Windows, which can launch the application at sign-in.
    property bool supportsLaunchAtStartup: true
    // Split tunnelling is offered only where the platform reports it.
    readonly property bool splitTunnelOffered: !!(Home.capabilities || {}).supportsSplitTunnel

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property var account: Home.account || null
    // The local reset's hidden gesture: this many taps on the title unlock it.
    readonly property int unlockTaps: 7
    property int hiddenResetTaps: 0
    property bool hiddenResetUnlocked: false
    property bool clearingLocalData: false
    readonly property var prefs: Home.preferences || ({})
    readonly property var compatibilityOptions: Home.compatibilityOptions || []
    readonly property var threatToggles: ({
        tracker: !!prefs.trackerBlocker, malware: !!prefs.malwareShield, ads: !!prefs.adBlocker,
        leak: !!prefs.dnsLeakProtection, family: !!prefs.familyFilter
    })
    readonly property var languages: [
        { value: "system", name: "" }, { value: "en", name: "English" },
        { value: "ru", name: "Русский" }, { value: "zh", name: "简体中文" },
        { value: "es", name: "Español" }, { value: "ar", name: "العربية" },
        { value: "tr", name: "Türkçe" }, { value: "fr", name: "Français" }
    ]

    // The saved protocol's option: by key, else by protocol family; none reads Auto.
    function selectedProtocolLabel() {
        const options = Home.protocolOptions
        const count = options ? options.count : 0
        const key = prefs.defaultProtocolKey || ""
        const family = prefs.defaultProtocol || ""
        if (key !== "") {
            for (let i = 0; i < count; ++i)
                if (options.get(i).key === key) return options.get(i).label
        }
        if (family !== "") {
            for (let i = 0; i < count; ++i)
                if (options.get(i).protocol === family) return options.get(i).label
        }
        return l10n.auto
    }
    function selectedCompatibility() {
        const code = prefs.connectionCompatibilityCountryCode || ""
        if (code === "") return null
        const options = page.compatibilityOptions
        for (let i = 0; i < options.length; ++i)
            if (options[i].countryCode === code) return options[i]
        return null
    }
    function accountStatusText(status) {
        switch (status) {
        case "Checking access": return l10n.checkingAccess
        case "Guest mode": return l10n.guestMode
        case "Account active": return l10n.accountActiveLabel
        case "Access unavailable": return l10n.accessUnavailableLabel
        }
        return status
    }
    function handleHiddenResetTap() {
        if (hiddenResetUnlocked) return
        hiddenResetTaps += 1
        const remaining = unlockTaps - hiddenResetTaps
        if (remaining > 5) return
        if (remaining > 0) {
            Home.showNotice(l10n.format("moreTapsToUnlockResetTools", [String(remaining)]))
            return
        }
        hiddenResetUnlocked = true
        Home.showNotice(l10n.hiddenResetToolsUnlocked)
    }
    function clearLocalData() {
        if (clearingLocalData || !account) return
        clearingLocalData = true
        account.clearLocalAppData()
    }
    // "2.4.1 (57)", the version alone without a build number, or unavailable.
    function versionText() {
        const version = (Home.appVersion || "").trim()
        const build = (Home.buildNumber || "").trim()
        if (version === "") return l10n.unavailable
        return build === "" ? version : version + " (" + build + ")"
    }

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: Math.min(page.width, 800)
        // At the start edge, which a right-to-left language puts on the right.
        anchors.left: parent.left
        spacing: 12

        Text {
            id: title
            objectName: "corvane-settings-title"
            // Also the hidden reset's tap target.
            signal tapped()
            text: l10n.settings
            textFormat: Text.PlainText
            font: Theme.headlineSmall
            color: Theme.bodyText
            onTapped: page.handleHiddenResetTap()
            TapHandler { onTapped: title.tapped() }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: -6
            text: l10n.manageYourAccountAppearanceAndConnection
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.mutedText
        }

        SettingsSection {
            objectName: "corvane-settings-account"
            Layout.fillWidth: true
            title: l10n.account
            subtitle: Home.signedIn ? "" : l10n.guestModeStaysAvailableSignIn
            SettingsRow {
                Layout.fillWidth: true
                title: Home.signedIn ? l10n.signedIn : l10n.guestMode
                subtitle: Home.signedIn ? page.accountStatusText(Home.accessStatusText)
                                        : l10n.freeVpnAccessWorksWithoutAn
                Flow {
                    spacing: 8
                    PillButton {
                        objectName: "corvane-settings-sign-in"
                        visible: !Home.signedIn
                        text: l10n.signIn
                        onClicked: Home.openAuthPanel("login")
                    }
                    PillButton {
                        objectName: "corvane-settings-create-account"
                        visible: !Home.signedIn
                        text: l10n.createAccount
                        filled: true
                        onClicked: Home.openAuthPanel("register")
                    }
                    PillButton {
                        objectName: "corvane-settings-sign-out"
                        visible: !!Home.signedIn
                        enabled: !!page.account && !page.account.accountBusy
                        text: l10n.signOut
                        onClicked: page.account.signOut()
                    }
                    PillButton {
                        objectName: "corvane-settings-delete-account"
                        visible: !!Home.signedIn
                        enabled: !!page.account && !page.account.accountBusy
                        danger: true
                        glyph: "delete_outline"
                        text: l10n.deleteAccount
                        onClicked: deleteDialog.open()
                    }
                }
            }
        }

        SettingsSection {
            objectName: "corvane-settings-appearance"
            Layout.fillWidth: true
            title: l10n.appearance
            subtitle: l10n.chooseYourTheme
            SettingsRow {
                Layout.fillWidth: true
                title: l10n.theme
                subtitle: l10n.autoFollowsYourSystemSetting
                Flow {
                    spacing: 8
                    Repeater {
                        model: [
                            { mode: "light", label: l10n.light, icon: "wb_sunny" },
                            { mode: "dark", label: l10n.dark, icon: "dark_mode" },
                            { mode: "system", label: l10n.auto, icon: "computer" }
                        ]
                        ThemeChoiceChip {
                            required property var modelData
                            objectName: "corvane-theme-" + modelData.mode
                            label: modelData.label
                            icon: modelData.icon
                            selected: Home.themeMode === modelData.mode
                            onTapped: Home.setThemeMode(modelData.mode)
                        }
                    }
                }
            }
        }

        SettingsSection {
            objectName: "corvane-settings-language"
            Layout.fillWidth: true
            title: l10n.language
            CorvaneComboBox {
                id: languageBox
                objectName: "app-language-selector"
                Layout.fillWidth: true
                Accessible.name: l10n.appLanguage
                model: page.languages
                textRole: "label"
                valueRole: "value"
                labelOf: index => page.languages[index].name === "" ? l10n.systemLanguage
                                                                     : page.languages[index].name
                displayText: {
                    const entry = page.languages.find(e => e.value === Home.language)
                    return !entry || entry.name === "" ? l10n.systemLanguage : entry.name
                }
                currentIndex: Math.max(0, page.languages.findIndex(e => e.value === Home.language))
                onActivated: (index) => Home.setLanguage(page.languages[index].value)
            }
        }

        SettingsSection {
            objectName: "corvane-settings-security"
            Layout.fillWidth: true
            title: l10n.security
            subtitle: l10n.connectionSafetyAndDnsThreatProtection
            Flow {
                Layout.fillWidth: true
                spacing: 8
                StatusBadge {
                    objectName: "corvane-settings-policy"
                    label: Home.securityPolicyName || ""
                    background: Theme.blend("#E0F2FE", "#0C2A3F")
                    foreground: Theme.blend("#0369A1", "#7DD3FC")
                }
                StatusBadge {
                    objectName: "corvane-settings-dns-mode"
                    label: Home.dnsProtectionModeLabel || ""
                    background: Theme.blend("#DCFCE7", "#0B2E22")
                    foreground: Theme.blend("#047857", "#6EE7B7")
                }
            }
            SecuritySettingRow {
                Layout.fillWidth: true
                compact: true
                icon: "lock"
                title: l10n.killSwitch
                subtitle: l10n.blockAllTrafficIfTheVpn
                value: !!prefs.killSwitch
                switchName: "corvane-settings-kill-switch"
                onChanged: (wanted) => Home.setKillSwitch(wanted)
            }
            ThreatPanel {
                Layout.fillWidth: true
                compact: true
                framed: false
                toggles: page.threatToggles
                supportsFamilyFilter: !!Home.supportsFamilyFilter
                onThreatToggle: (key, wanted) => Home.setThreatToggle(key, wanted)
            }
        }

        SettingsSection {
            objectName: "corvane-settings-connection"
            Layout.fillWidth: true
            title: l10n.connection
            subtitle: l10n.defaultBehaviorForNewSessions
            SecurityActionRow {
                objectName: "corvane-split-tunnel-row"
                Layout.fillWidth: true
                visible: page.splitTunnelOffered
                icon: "alt_route"
                title: l10n.splitTunneling
                subtitle: l10n.chooseDestinationsToSendOutsideThe
                onTapped: Home.openSplitTunnelSettings()
            }
            SettingsRow {
                Layout.fillWidth: true
                icon: "wifi_tethering"
                title: l10n.stableConnection
                subtitle: l10n.verifyInternetAccessThroughTheVpn
                SavedSwitch {
                    objectName: "corvane-stable-connection"
                    value: !!prefs.stableConnection
                    onChanged: (wanted) => Home.setStableConnection(wanted)
                }
            }
            SettingsRow {
                Layout.fillWidth: true
                icon: "language"
                title: l10n.protocol
                subtitle: l10n.preferredProtocolWhenALocationHas
                SelectorButton {
                    objectName: "corvane-default-protocol"
                    label: page.selectedProtocolLabel()
                    onClicked: Home.openProtocolPicker()
                }
            }
            SettingsRow {
                Layout.fillWidth: true
                visible: page.compatibilityOptions.length > 0
                icon: "tune"
                title: l10n.connectionCompatibility
                subtitle: l10n.helpsAutoChooseAConnectionMethod
                SelectorButton {
                    objectName: "corvane-compatibility-button"
                    label: page.selectedCompatibility() ? page.selectedCompatibility().label
                                                        : l10n.automatic
                    onClicked: compatibilitySheet.openWith(
                                   page.prefs.connectionCompatibilityCountryCode || "")
                }
            }
            SettingsRow {
                Layout.fillWidth: true
                visible: page.supportsLaunchAtStartup
                icon: "power_settings_new"
                title: l10n.launchAtStartup
                subtitle: l10n.openCorvanevpnWhenYourDeviceBoots
                SavedSwitch {
                    objectName: "corvane-launch-at-startup"
                    value: !!prefs.launchAtStartup
                    onChanged: (wanted) => Home.setLaunchAtStartup(wanted)
                }
            }
            SettingsRow {
                Layout.fillWidth: true
                icon: "notifications_none"
                title: l10n.showNotifications
                subtitle: l10n.alertMeOnConnectDisconnectAnd
                SavedSwitch {
                    objectName: "corvane-show-notifications"
                    value: !!prefs.showNotifications
                    onChanged: (wanted) => Home.setShowNotifications(wanted)
                }
            }
            SettingsRow {
                Layout.fillWidth: true
                icon: "insights"
                title: l10n.telemetry
                subtitle: l10n.shareAnonymousDiagnosticsToImproveThe
                SavedSwitch {
                    objectName: "corvane-telemetry"
                    value: !!prefs.telemetryEnabled
                    onChanged: (wanted) => Home.setTelemetryEnabled(wanted)
                }
            }
        }

        SettingsSection {
            objectName: "corvane-settings-about"
            Layout.fillWidth: true
            title: l10n.about
            subtitle: l10n.corvanevpnAppInformation
            SettingsRow {
                Layout.fillWidth: true
                title: l10n.appVersion
                subtitle: l10n.installedVersionAndBuildNumber
                Text {
                    objectName: "corvane-app-version"
                    text: page.versionText()
                    textFormat: Text.PlainText
                    font: Theme.labelLarge
                    color: Theme.bodyText
                }
            }
        }

        SettingsSection {
            objectName: "corvane-settings-hidden-reset"
            Layout.fillWidth: true
            visible: page.hiddenResetUnlocked
            title: l10n.hiddenReset
            subtitle: l10n.localDevelopmentToolForClearingPersistent
            SettingsRow {
                Layout.fillWidth: true
                title: l10n.clearLocalAppData
                subtitle: l10n.deletesKeychainTokensGuestIdentitySettings
                PillButton {
                    objectName: "corvane-settings-clear-local-data"
                    enabled: !page.clearingLocalData
                    filled: true
                    danger: true
                    busy: page.clearingLocalData
                    glyph: "delete_sweep"
                    text: page.clearingLocalData ? l10n.clearing : l10n.clear
                    onClicked: clearDialog.open()
                }
            }
        }
    }

    DeleteAccountDialog {
        id: deleteDialog
        account: page.account
    }

    ClearLocalDataDialog {
        id: clearDialog
        onConfirmed: page.clearLocalData()
    }

    Connections {
        target: page.account
        ignoreUnknownSignals: true
        function onLocalDataCleared(error) {
            if (!page.clearingLocalData) return
            page.clearingLocalData = false
            if (error === "") {
                page.hiddenResetUnlocked = false
                page.hiddenResetTaps = 0
            }
            Home.showNotice(error !== "" ? error : page.l10n.localAppDataClearedFreshGuest)
        }
    }

    CompatibilitySheet {
        id: compatibilitySheet
        options: page.compatibilityOptions
        onChosen: (code) => Home.setCompatibilityCountry(code)
    }

    SplitTunnelDialog {
        session: Home.splitTunnel || null
    }
}
