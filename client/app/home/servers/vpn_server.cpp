#include "client/app/home/servers/vpn_server.h"

#include <array>
#include <utility>
#include <vector>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/servers/server_text.h"

namespace corvane::home {
namespace tags = api::catalog_tags;

namespace {

// A tag's value when it says anything: an empty value names nothing.
std::optional<std::string> namedValue(const domain::VpnProfile &profile, std::string_view key) {
  std::optional<std::string> value = tagValue(profile, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kCountryNames = {{
    {"CA", "Canada"},
    {"DE", "Germany"},
    {"ES", "Spain"},
    {"FR", "France"},
    {"GB", "United Kingdom"},
    {"UK", "United Kingdom"},
    {"JP", "Japan"},
    {"NL", "Netherlands"},
    {"PL", "Poland"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"US", "United States"},
}};

}  // namespace

std::string_view memberName(ServerHealthStatus health) {
  switch (health) {
    case ServerHealthStatus::noConfig:
      return "noConfig";
    case ServerHealthStatus::checking:
      return "checking";
    case ServerHealthStatus::pingUnavailable:
      return "pingUnavailable";
    case ServerHealthStatus::ready:
      return "ready";
    case ServerHealthStatus::online:
      return "online";
  }
  return "ready";
}

VpnServer VpnServer::copyWith(std::optional<ServerHealthStatus> newHealth,
                              std::optional<std::optional<int>> newLatencyMs) const {
  VpnServer copy = *this;
  if (newHealth) copy.health = *newHealth;
  if (newLatencyMs) copy.latencyMs = *newLatencyMs;
  return copy;
}

bool VpnServer::isCategoryOnly() const {
  return hasProfileTag(profile, tags::kCategoryOnly);
}

std::optional<std::string> VpnServer::locationKind() const {
  return tagValue(profile, tags::kLocationKind);
}

bool VpnServer::isRegionLocation() const {
  return locationKind() == tags::kLocationKindRegion;
}

bool VpnServer::isExactServer() const {
  return locationKind() == tags::kLocationKindServer;
}

std::optional<std::string> VpnServer::regionGroupKey() const {
  // An empty value would put every server without a region into one group.
  if (std::optional<std::string> slug = namedValue(profile, tags::kRegionSlug)) {
    return "slug:" + *slug;
  }
  if (std::optional<std::string> id = namedValue(profile, tags::kRegionId)) return "id:" + *id;
  return std::nullopt;
}

std::string VpnServer::displayName() const {
  if (isExactServer()) {
    if (std::optional<std::string> name = namedValue(profile, tags::kServerName)) return *name;
  }
  if (std::optional<std::string> name = namedValue(profile, tags::kLocationName)) return *name;
  if (std::optional<std::string> name = namedValue(profile, tags::kServerName)) return *name;
  return profile.city;
}

std::string VpnServer::subtitle() const {
  if (hasProfileTag(profile, kDeveloperImportTag)) return profile.country + " · Imported config";
  if (std::optional<std::string> name = namedValue(profile, tags::kCountryName)) return *name;
  if (std::optional<std::string> name = namedValue(profile, tags::kRegionName)) return *name;
  return profile.country;
}

std::optional<std::string> VpnServer::accessPoolName() const {
  const std::vector<std::string> pools = profileTagValues(profile, tags::kGroupName);
  if (pools.empty()) return std::nullopt;
  return pools.size() == 1 ? pools[0] : pools[0] + ", " + pools[1];
}

std::string VpnServer::groupName() const {
  if (std::optional<std::string> pool = accessPoolName()) return *pool;
  for (std::string_view key : {tags::kCountryName, tags::kRegionName, tags::kRegionLabel}) {
    if (std::optional<std::string> name = namedValue(profile, key)) return *name;
  }
  if (hasProfileTag(profile, kDeveloperImportTag)) return "Imported configs";
  if (hasProfileTag(profile, tags::kBackend)) return profile.country;
  return "Profiles";
}

std::string VpnServer::dashboardLocationName() const {
  if (isExactServer()) {
    std::optional<std::string> region = tagValue(profile, tags::kRegionName);
    if (region && trimmedLowerText(*region) == trimmedLowerText(profile.city)) {
      return displayName();
    }
  }
  return profile.city;
}

std::string VpnServer::countryName() const {
  const std::string code = trimmedUpperText(profile.country);
  for (const auto &[known, name] : kCountryNames) {
    if (code == known) return std::string(name);
  }
  if (std::optional<std::string> name = namedValue(profile, tags::kCountryName)) return *name;
  if (std::optional<std::string> name = namedValue(profile, tags::kRegionName)) return *name;
  return profile.country;
}

std::string VpnServer::latencyLabel(const ServerTextLookup &texts) const {
  if (latencyMs) return std::to_string(*latencyMs) + "ms";
  switch (health) {
    case ServerHealthStatus::noConfig:
      return texts("serverNoConfig");
    case ServerHealthStatus::checking:
      return texts("checkingLabel");
    case ServerHealthStatus::pingUnavailable:
      return texts("serverNoPing");
    case ServerHealthStatus::ready:
    case ServerHealthStatus::online:
      break;
  }
  return texts("serverReady");
}

}  // namespace corvane::home
