#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preferences.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// What a connection-profile request carries of the user's settings.

// The five DNS switches by their short keys, as the dashboard's chips show them.
Json effectiveThreatToggles(const HomePreferences &preferences);
// ad_blocker, tracker_blocker, malware_shield, family_filter.
Json effectiveDnsProtectionFeatures(const HomePreferences &preferences);
// The connection policy with the DNS leak protection the user chose.
Json effectiveConnectionPolicy(const HomePreferences &preferences);

// The situation an Auto connection is remembered for: the location key is the JSON text of
// the scope profile's id, its connect selection and the compatibility country (or null).
// Keys of the selection keep a fixed order, so one selection always gives one text.
AutoConnectionSuccessScope autoConnectionSuccessScopeFor(
    const std::string &apiEnvironment, const std::string &identityScope,
    const domain::VpnProfile &scopeProfile,
    const std::optional<std::string> &compatibilityCountryCode);

// {"server_id", "protocol_id"} of a remembered success; empty without one.
Json autoPreferredPair(const std::optional<AutoConnectionSuccess> &success);

}  // namespace corvane::home
