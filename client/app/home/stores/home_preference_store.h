#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/home/stores/home_preferences.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {

// Two upper-case letters after trimming and upper-casing, else none.
std::optional<std::string> normalizeCountryCode(const std::optional<std::string> &code);
// The protocol family a stored option key names: "local:" and a protocol member name, or a
// bare member name. Backend option keys name none.
std::optional<domain::VpnProtocol> protocolFromPreferenceKey(const std::optional<std::string> &key);

// HomePreferences in the preferences, one key per field. Holds nothing but the way to the
// preferences; a save is a sequence of single writes in a fixed order, not a transaction.
class HomePreferenceStore {
 public:
  static constexpr const char *kDefaultProtocolKey = "corvanevpn.default_protocol";
  static constexpr const char *kCompatibilityCountryKey =
      "corvanevpn.connection_compatibility_country";
  static constexpr const char *kKillSwitchKey = "corvanevpn.kill_switch";
  static constexpr const char *kSplitTunnelRulesKey = "corvanevpn.split_tunnel_rules";
  static constexpr const char *kAutoConnectKey = "corvanevpn.auto_connect";
  static constexpr const char *kStableConnectionKey = "corvanevpn.stable_connection";
  static constexpr const char *kLaunchAtStartupKey = "corvanevpn.launch_at_startup";
  static constexpr const char *kShowNotificationsKey = "corvanevpn.show_notifications";
  static constexpr const char *kTelemetryEnabledKey = "corvanevpn.telemetry_enabled";
  static constexpr const char *kTrackerBlockerKey = "corvanevpn.tracker_blocker";
  static constexpr const char *kMalwareShieldKey = "corvanevpn.malware_shield";
  static constexpr const char *kAdBlockerKey = "corvanevpn.ad_blocker";
  static constexpr const char *kDnsLeakProtectionKey = "corvanevpn.dns_leak_protection";
  static constexpr const char *kFamilyFilterKey = "corvanevpn.family_filter";
  static constexpr const char *kKillSwitchDisabledOnceKey = "corvanevpn.kill_switch_disabled_once";
  static constexpr const char *kThreatDefaultsMigratedKey = "corvanevpn.threat_defaults_migrated";

  static constexpr const char *kSplitTunnelSaveFailed = "Could not save split tunneling rules.";

  explicit HomePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // Values absent or of the wrong kind read as their defaults. The first load of an
  // installation switches the kill switch and the five DNS switches off once.
  HomePreferences load() const;
  // What the preferences hold now, without the one-time changes: after a refused write, the
  // values the file still has.
  HomePreferences stored() const;
  // Every field but the split-tunnel rules. A write the preferences refuse is skipped and the
  // next one made; answers whether every write was kept.
  bool save(const HomePreferences &preferences) const;
  // The same values without waiting for the file: reads see them at once, and the future
  // completes when the file holds them or the write failed (they then stay in memory).
  QFuture<storage::PreferenceWriteResult> saveLater(const HomePreferences &preferences) const;
  // Raises storage::StorageException with kSplitTunnelSaveFailed when the write is refused.
  void saveSplitTunnelRules(const std::vector<SplitTunnelRule> &rules) const;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::home
