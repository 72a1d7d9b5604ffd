import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The DNS threat-protection block: one switch per fixed toggle key, the family filter only
// where the policy offers it. Keys never depend on the language.
Item {
    id: panel

    property var toggles: ({})
    property bool supportsFamilyFilter: false
    property bool compact: false
    property bool framed: false
    signal threatToggle(string key, bool value)

    readonly property var entries: [
        { key: "tracker", icon: "visibility_off", title: "trackerBlocker",
          subtitle: "stopThirdPartyTrackersAcrossThe" },
        { key: "malware", icon: "security", title: "malwareShield",
          subtitle: "blockKnownMaliciousDomains" },
        { key: "ads", icon: "public", title: "adBlocker",
          subtitle: "filterAdsAtTheDnsLayer" },
        { key: "leak", icon: "show_chart", title: "dnsLeakProtection",
          subtitle: "forceDnsThroughTheVpnTunnel" },
        { key: "family", icon: "family_restroom", title: "familyFilter",
          subtitle: "filterAdultAndFamilyUnsafeDomains" }
    ]
    readonly property var shownEntries: entries.filter(e => e.key !== "family" || supportsFamilyFilter)

    implicitHeight: framed ? frame.implicitHeight : bare.implicitHeight

    Component {
        id: block
        ColumnLayout {
            spacing: 4
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                text: CorvaneLocalization.l10n.threatProtection
                textFormat: Text.PlainText
                font: panel.compact ? Theme.titleSmall : Theme.titleMedium
                color: Theme.bodyText
            }
            Repeater {
                model: panel.shownEntries
                SecuritySettingRow {
                    required property var modelData
                    Layout.fillWidth: true
                    icon: modelData.icon
                    title: CorvaneLocalization.l10n[modelData.title]
                    subtitle: CorvaneLocalization.l10n[modelData.subtitle]
                    compact: panel.compact
                    value: panel.toggles[modelData.key] === true
                    switchName: "corvane-threat-" + modelData.key
                    onChanged: (wanted) => panel.threatToggle(modelData.key, wanted)
                }
            }
        }
    }

    Panel {
        id: frame
        visible: panel.framed
        width: panel.width
        radius: 24
        Loader { sourceComponent: panel.framed ? block : null }
    }
    Loader {
        id: bare
        visible: !panel.framed
        width: panel.width
        sourceComponent: panel.framed ? null : block
    }
}
