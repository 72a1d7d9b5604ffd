/*
 * Derives new settings records from existing ones and writes parts of a record out as JSON. Each
 * deriving method copies the record, changes the copy and returns it, so the receiver is never
 * altered. Two constant tables pair JSON keys with pointers to bool members: mergePolicy walks
 * one, while copyWithThreat and threatToggles share the other and so agree on their keys. copyWith
 * has no table, so a new field must be added there by hand.
 */
#include "client/app/home/stores/home_preferences.h"

#include <array>

namespace corvane::home {
namespace {

// A setting the backend's policy may decide, with its two policy keys in order, and the one
// value the policy may set it to: on for a protection it may require, off for telemetry.
struct PolicySetting {
  bool HomePreferences::*field;
  const char *firstKey;
  const char *secondKey;
  bool settable;
};

// The size is written out and must match the rows. A larger number would leave rows with null
// member pointers, which mergePolicy would then go through.
constexpr std::array<PolicySetting, 8> kPolicySettings = {{
    {&HomePreferences::killSwitch, "kill_switch", "killSwitch", true},
    {&HomePreferences::autoConnect, "auto_connect", "autoConnect", true},
    {&HomePreferences::telemetryEnabled, "telemetry_enabled", "telemetry", false},
    {&HomePreferences::trackerBlocker, "tracker_blocker", "tracker", true},
    {&HomePreferences::malwareShield, "malware_shield", "malware", true},
    {&HomePreferences::adBlocker, "ad_blocker", "ads", true},
    {&HomePreferences::dnsLeakProtection, "dns_leak_protection", "leak", true},
    {&HomePreferences::familyFilter, "family_filter", "family", true},
}};

struct ThreatToggle {
  const char *key;
  bool HomePreferences::*field;
};

constexpr std::array<ThreatToggle, 5> kThreatToggles = {{
    {"tracker", &HomePreferences::trackerBlocker},
    {"malware", &HomePreferences::malwareShield},
    {"ads", &HomePreferences::adBlocker},
    {"leak", &HomePreferences::dnsLeakProtection},
    {"family", &HomePreferences::familyFilter},
}};

// A number or a text such as "true" gives none, just like a missing key, which lets mergePolicy go
// on to the second key.
std::optional<bool> booleanAt(const Json &policy, const char *key) {
  const auto it = policy.find(key);
  if (it == policy.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// For the nullable fields T is itself an optional, so an engaged change that holds none is
// assigned and clears the field.
template <typename T>
void apply(T &field, const std::optional<T> &change) {
  if (change) field = *change;
}

}  // namespace

const HomePreferences &HomePreferences::defaults() {
  static const HomePreferences kDefaults;
  return kDefaults;
}

HomePreferences HomePreferences::copyWith(const HomePreferencesChanges &changes) const {
  HomePreferences next = *this;
  apply(next.defaultProtocolKey, changes.defaultProtocolKey);
  apply(next.defaultProtocol, changes.defaultProtocol);
  apply(next.connectionCompatibilityCountryCode, changes.connectionCompatibilityCountryCode);
  apply(next.killSwitch, changes.killSwitch);
  apply(next.splitTunnelRules, changes.splitTunnelRules);
  apply(next.autoConnect, changes.autoConnect);
  apply(next.stableConnection, changes.stableConnection);
  apply(next.launchAtStartup, changes.launchAtStartup);
  apply(next.showNotifications, changes.showNotifications);
  apply(next.telemetryEnabled, changes.telemetryEnabled);
  apply(next.trackerBlocker, changes.trackerBlocker);
  apply(next.malwareShield, changes.malwareShield);
  apply(next.adBlocker, changes.adBlocker);
  apply(next.dnsLeakProtection, changes.dnsLeakProtection);
  apply(next.familyFilter, changes.familyFilter);
  return next;
}

HomePreferences HomePreferences::copyWithThreat(std::string_view key, bool value) const {
  HomePreferences next = *this;
  for (const ThreatToggle &toggle : kThreatToggles) {
    if (key == toggle.key) next.*toggle.field = value;
  }
  return next;
}

HomePreferences HomePreferences::mergePolicy(const Json &policy) const {
  HomePreferences next = *this;
  if (!policy.is_object() || policy.empty()) return next;
  for (const PolicySetting &setting : kPolicySettings) {
    std::optional<bool> value = booleanAt(policy, setting.firstKey);
    // Only a missing truth value leads to the second key: {"kill_switch": false, "killSwitch":
    // true} stops at false and changes nothing.
    if (!value) value = booleanAt(policy, setting.secondKey);
    // The user's own choice stands unless the policy asks for the one value it may set.
    if (value == setting.settable) next.*setting.field = setting.settable;
  }
  return next;
}

Json HomePreferences::connectionPolicy() const {
  Json policy = Json::object();
  policy["kill_switch"] = killSwitch;
  policy["auto_connect"] = autoConnect;
  policy["telemetry_enabled"] = telemetryEnabled;
  policy["dns_leak_protection"] = dnsLeakProtection;
  return policy;
}

Json HomePreferences::threatToggles() const {
  Json toggles = Json::object();
  // The JSON type keeps insertion order, so the keys come out in table order.
  for (const ThreatToggle &toggle : kThreatToggles) toggles[toggle.key] = this->*toggle.field;
  return toggles;
}

}  // namespace corvane::home
