/*
 * Derives the JSON parts of a connection request from the user's preferences, and builds the key
 * and the preferred pair for a remembered Auto connection. The functions only read their arguments
 * and return new values.
 */
#include "client/app/home/protocols/connection_preferences.h"

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {

Json effectiveThreatToggles(const HomePreferences &preferences) {
  return preferences.threatToggles();
}

Json effectiveDnsProtectionFeatures(const HomePreferences &preferences) {
  const Json toggles = effectiveThreatToggles(preferences);
  // A switch that is missing counts as off. A value that is not a boolean makes value() throw
  // instead of falling back.
  const auto toggle = [&toggles](const char *key) { return toggles.value(key, false); };
  Json features = Json::object();
  features["ad_blocker"] = toggle("ads");
  features["tracker_blocker"] = toggle("tracker");
  features["malware_shield"] = toggle("malware");
  features["family_filter"] = toggle("family");
  return features;
}

Json effectiveConnectionPolicy(const HomePreferences &preferences) {
  Json policy = preferences.connectionPolicy();
  // Set last, so the user's choice replaces any value the policy already has.
  policy["dns_leak_protection"] = preferences.dnsLeakProtection;
  return policy;
}

AutoConnectionSuccessScope autoConnectionSuccessScopeFor(
    const std::string &apiEnvironment, const std::string &identityScope,
    const domain::VpnProfile &scopeProfile,
    const std::optional<std::string> &compatibilityCountryCode) {
  // A list keeps its order in the text, so changing the order here would change the key of
  // connections already remembered.
  Json location = Json::array();
  location.push_back(scopeProfile.id);
  location.push_back(api::selectionForProfile(scopeProfile));
  // Null holds the third place when there is no country.
  location.push_back(compatibilityCountryCode ? Json(*compatibilityCountryCode) : Json(nullptr));
  return AutoConnectionSuccessScope{apiEnvironment, identityScope, storage::jsonText(location)};
}

Json autoPreferredPair(const std::optional<AutoConnectionSuccess> &success) {
  Json pair = Json::object();
  // An empty object rather than null.
  if (!success) return pair;
  pair["server_id"] = success->serverId;
  pair["protocol_id"] = success->protocolId;
  return pair;
}

}  // namespace corvane::home
