#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/config/connect_profile.h"

namespace corvane::plugin {

// Rewrites an imported sing-box document into the one the tunnel service runs:
// the import keeps only its outbounds and its route's rules, rule sets and final
// outbound; logging, DNS, the TUN inbound, sniffing and DNS hijacking are ours.
// Values taken from the import are copied as text, unchanged. On success sets
// `config` and `summary`; on failure sets `error` only.
bool BuildSingBoxServiceConfig(const ConnectProfile &profile, std::string &config,
                               std::string &summary, std::string &error);

// Our resolvers: each server over TCP through `detourTag` (none when it is
// empty), then the first one again over UDP outside the tunnel.
std::string BuildDnsSection(std::string_view detourTag, const std::vector<std::string> &servers);

// The route used when the import brings none.
std::string BuildDefaultRoute(std::string_view finalTag);

// The route built from an imported route object; nullopt when the route
// cannot be read.
std::optional<std::string> MergeImportedRoute(std::string_view routeText,
                                              std::string_view fallbackFinal);

// Sniffing and DNS hijacking, then the imported rules as they stand.
std::string BuildRouteRules(std::string_view importedRules);

}  // namespace corvane::plugin
