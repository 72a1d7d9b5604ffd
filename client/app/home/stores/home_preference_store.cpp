/*
 * Maps the home page's preferences to separate keys of the preference store and back. Loading
 * first carries out two one-time resets and then reads the values; both ways of saving take their
 * keys and values from one shared list, so they write the same things. One table of truth-value
 * settings serves reading and saving alike. Split tunnel rules are read with the rest but have
 * their own save.
 */
#include "client/app/home/stores/home_preference_store.h"

#include <array>
#include <utility>

#include "client/app/storage/storage_exception.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

using Store = HomePreferenceStore;

// Ties a key to the member it fills, so a new truth-value setting needs just a row in the table
// below. The array size there must match the rows: a size too large would leave rows with a null
// key.
struct BoolSetting {
  const char *key;
  bool HomePreferences::*field;
};

// In the order a save writes them.
constexpr std::array<BoolSetting, 11> kBoolSettings = {{
    {Store::kKillSwitchKey, &HomePreferences::killSwitch},
    {Store::kAutoConnectKey, &HomePreferences::autoConnect},
    {Store::kStableConnectionKey, &HomePreferences::stableConnection},
    {Store::kLaunchAtStartupKey, &HomePreferences::launchAtStartup},
    {Store::kShowNotificationsKey, &HomePreferences::showNotifications},
    {Store::kTelemetryEnabledKey, &HomePreferences::telemetryEnabled},
    {Store::kTrackerBlockerKey, &HomePreferences::trackerBlocker},
    {Store::kMalwareShieldKey, &HomePreferences::malwareShield},
    {Store::kAdBlockerKey, &HomePreferences::adBlocker},
    {Store::kDnsLeakProtectionKey, &HomePreferences::dnsLeakProtection},
    {Store::kFamilyFilterKey, &HomePreferences::familyFilter},
}};

constexpr std::array<const char *, 5> kThreatKeys = {
    Store::kTrackerBlockerKey,    Store::kMalwareShieldKey, Store::kAdBlockerKey,
    Store::kDnsLeakProtectionKey, Store::kFamilyFilterKey,
};

constexpr std::string_view kLocalProtocolPrefix = "local:";

}  // namespace

// Accepts two ASCII letters in either case with blanks around them: " de " gives "DE", while "deu"
// and "d1" give nothing. It checks the form only, not whether such a country exists.
std::optional<std::string> normalizeCountryCode(const std::optional<std::string> &code) {
  if (!code) return std::nullopt;
  std::string normalized(domain::trimWhitespace(*code));
  if (normalized.size() != 2) return std::nullopt;
  for (char &c : normalized) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  return normalized;
}

// A name with the "local:" prefix and the bare name give the same protocol.
std::optional<domain::VpnProtocol> protocolFromPreferenceKey(
    const std::optional<std::string> &key) {
  if (!key || key->empty()) return std::nullopt;
  std::string_view name = *key;
  if (name.starts_with(kLocalProtocolPrefix)) name.remove_prefix(kLocalProtocolPrefix.size());
  return domain::vpnProtocolFromName(name);
}

HomePreferenceStore::HomePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

HomePreferences HomePreferenceStore::load() const {
  storage::PreferenceStore &store = *preferences_;
  const bool threatDefaultsMigrated = store.getBool(kThreatDefaultsMigratedKey).value_or(false);

  // Earlier versions could leave these on without the user knowing; each is reset once.
  if (!store.getBool(kKillSwitchDisabledOnceKey).value_or(false)) {
    // The value is written before its marker. If the run ends between the two, the next load just
    // repeats the reset; the other way round, the setting could stay on for good.
    store.setBool(kKillSwitchKey, false);
    store.setBool(kKillSwitchDisabledOnceKey, true);
  }
  if (!threatDefaultsMigrated) {
    for (const char *key : kThreatKeys) store.setBool(key, false);
    store.setBool(kThreatDefaultsMigratedKey, true);
  }

  return stored();
}

// Reads without the one-time resets, so unlike load it writes nothing.
HomePreferences HomePreferenceStore::stored() const {
  const storage::PreferenceStore &store = *preferences_;
  const std::optional<std::string> protocolKey = store.getString(kDefaultProtocolKey);
  HomePreferences loaded;
  // The raw key is kept beside the decoded protocol, so a key that names no known protocol is
  // still written back by the next save.
  loaded.defaultProtocolKey = protocolKey;
  loaded.defaultProtocol = protocolFromPreferenceKey(protocolKey);
  loaded.connectionCompatibilityCountryCode =
      normalizeCountryCode(store.getString(kCompatibilityCountryKey));
  loaded.splitTunnelRules = SplitTunnelRule::decode(store.getString(kSplitTunnelRulesKey));
  for (const BoolSetting &setting : kBoolSettings) {
    // A key that was never stored leaves the member at the default HomePreferences gives it.
    if (std::optional<bool> value = store.getBool(setting.key)) loaded.*setting.field = *value;
  }
  return loaded;
}

namespace {

// What a save writes, in its order: a key's text or truth value, or none to remove it.
std::vector<std::pair<std::string, std::optional<Json>>> savedValues(
    const HomePreferences &preferences) {
  std::vector<std::pair<std::string, std::optional<Json>>> values;
  // Protocol, country and the migration marker make up the 3: with 11 truth values that is 14
  // entries.
  values.reserve(kBoolSettings.size() + 3);
  std::optional<Json> protocol;
  // An empty protocol key is treated like a missing one, so a save removes the stored key instead
  // of writing empty text. A country code of the wrong form is removed the same way.
  if (preferences.defaultProtocolKey && !preferences.defaultProtocolKey->empty()) {
    protocol = Json(*preferences.defaultProtocolKey);
  }
  values.emplace_back(Store::kDefaultProtocolKey, std::move(protocol));
  std::optional<Json> country;
  if (std::optional<std::string> code =
          normalizeCountryCode(preferences.connectionCompatibilityCountryCode)) {
    country = Json(std::move(*code));
  }
  values.emplace_back(Store::kCompatibilityCountryKey, std::move(country));
  for (const BoolSetting &setting : kBoolSettings) {
    values.emplace_back(setting.key, Json(preferences.*setting.field));
  }
  // Marks the threat settings just listed as deliberate. Without it, a save made before the first
  // load would have them switched off again by that load.
  values.emplace_back(Store::kThreatDefaultsMigratedKey, Json(true));
  return values;
}

}  // namespace

// Goes on after a failed write, so the other settings still get their chance. False therefore
// means that at least one key was not kept, not that nothing was saved.
bool HomePreferenceStore::save(const HomePreferences &preferences) const {
  storage::PreferenceStore &store = *preferences_;
  bool allKept = true;
  for (const auto &[key, value] : savedValues(preferences)) {
    bool written = false;
    if (!value) {
      written = store.remove(key);
    } else if (value->is_string()) {
      written = store.setString(key, value->get_ref<const std::string &>());
    } else {
      // savedValues produces only texts and truth values, so what is left here is a bool; a new
      // kind of value needs its own branch, or get throws.
      written = store.setBool(key, value->get<bool>());
    }
    allKept = allKept && written;
  }
  return allKept;
}

// The values are gathered before this returns, so later changes to the preferences do not reach
// this write.
QFuture<storage::PreferenceWriteResult> HomePreferenceStore::saveLater(
    const HomePreferences &preferences) const {
  return preferences_->setValuesLater(savedValues(preferences));
}

// Unlike save, a failed write throws, so callers must be ready for the exception. The other saves
// leave this key alone.
void HomePreferenceStore::saveSplitTunnelRules(const std::vector<SplitTunnelRule> &rules) const {
  if (!preferences_->setString(kSplitTunnelRulesKey, SplitTunnelRule::encode(rules))) {
    throw storage::StorageException(kSplitTunnelSaveFailed);
  }
}

}  // namespace corvane::home
