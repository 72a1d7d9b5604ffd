/*
 * Works out what a server shows and how it is grouped from the tags on its profile. Most names
 * take the same path: one pass over the tags collects views of the values, a helper picks the
 * first source that says something, and the result is copied into a string of its own. names()
 * runs the helpers on a single pass, while the separate methods make a pass per call. Both use the
 * same helpers, so they cannot disagree.
 */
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

// A missing value becomes an empty string, so callers that must tell the two apart have to check
// first.
std::string text(std::optional<std::string_view> value) {
  return value ? std::string(*value) : std::string();
}

// A tag's value when it says anything: an empty value names nothing.
bool saysSomething(const std::optional<std::string_view> &value) {
  return value && !value->empty();
}

// What the server lists read of a profile's tags, found in one pass over them: the first value
// of each key (an empty one included) and the bare markers. Views into the profile's tags.
struct ServerTags {
  std::optional<std::string_view> locationKind;
  std::optional<std::string_view> serverName;
  std::optional<std::string_view> locationName;
  std::optional<std::string_view> countryName;
  std::optional<std::string_view> regionName;
  std::optional<std::string_view> regionLabel;
  std::optional<std::string_view> regionSlug;
  std::optional<std::string_view> regionId;
  std::optional<std::string_view> serverId;
  std::optional<std::string_view> serverSlug;
  // The first two non-empty access-pool names.
  std::array<std::string_view, 2> pools;
  // The number of filled entries in pools; those beyond it are empty views that must not be shown.
  size_t poolCount = 0;
  bool developerImport = false;
  bool backend = false;
  bool categoryOnly = false;

  // The views point into the strings of profile.tags, so the profile must outlive this object and
  // its tags must not change meanwhile. The methods below build it from their own profile and
  // return owned strings.
  explicit ServerTags(const domain::VpnProfile &profile) {
    // The first value stays even when it is empty. A later tag with the same key cannot fill the
    // slot, and the helpers then move on to their next source.
    auto first = [](std::optional<std::string_view> &slot, std::string_view value) {
      if (!slot) slot = value;
    };
    for (std::string_view tag : profile.tags) {
      const size_t colon = tag.find(':');
      if (colon == std::string_view::npos) {
        if (tag == kDeveloperImportTag) developerImport = true;
        if (tag == tags::kBackend) backend = true;
        if (tag == tags::kCategoryOnly) categoryOnly = true;
        // Needed because there is no colon to split at: npos + 1 wraps to 0, and the code below
        // would take the whole tag as key and as value.
        continue;
      }
      // No key holds a colon: the text before the first one is the tag's key.
      const std::string_view key = tag.substr(0, colon);
      // Only the first colon splits, so a value may contain colons: "key:a:b" gives the value
      // "a:b".
      const std::string_view value = tag.substr(colon + 1);
      if (key == tags::kLocationKind) {
        first(locationKind, value);
      } else if (key == tags::kServerName) {
        first(serverName, value);
      } else if (key == tags::kLocationName) {
        first(locationName, value);
      } else if (key == tags::kCountryName) {
        first(countryName, value);
      } else if (key == tags::kRegionName) {
        first(regionName, value);
      } else if (key == tags::kRegionLabel) {
        first(regionLabel, value);
      } else if (key == tags::kRegionSlug) {
        first(regionSlug, value);
      } else if (key == tags::kRegionId) {
        first(regionId, value);
      } else if (key == tags::kServerId) {
        first(serverId, value);
      } else if (key == tags::kServerSlug) {
        first(serverSlug, value);
      } else if (key == tags::kGroupName && !value.empty() && poolCount < pools.size()) {
        // The condition above guards the array bound. Empty names take no place: Pro, an empty
        // one, Free and Trial fill the two entries with Pro and Free.
        pools[poolCount++] = value;
      }
    }
  }

  // A missing kind compares unequal to the constant, so a profile without that tag is not exact.
  bool exact() const { return locationKind == tags::kLocationKindServer; }
};

// Codes must be in capitals, since countryNameOf() compares them with trimmed, upper-cased text.
// The size has to match the entries: a spare one would be an empty pair, and a blank country would
// then match it and get an empty name.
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

// The prefix keeps the two kinds of key apart: slug "7" gives "slug:7" and id "7" gives "id:7", so
// they never fall into one group.
std::optional<std::string> regionGroupKeyOf(const ServerTags &t) {
  // An empty value would put every server without a region into one group.
  if (saysSomething(t.regionSlug)) return "slug:" + text(t.regionSlug);
  if (saysSomething(t.regionId)) return "id:" + text(t.regionId);
  return std::nullopt;
}

// For an exact server its own name comes first, since the location name may be shared by others in
// the same place. With location name Frankfurt and server name de-fra-01, an exact server shows
// de-fra-01 and another row shows Frankfurt.
std::string displayNameOf(const domain::VpnProfile &profile, const ServerTags &t) {
  if (t.exact() && saysSomething(t.serverName)) return text(t.serverName);
  if (saysSomething(t.locationName)) return text(t.locationName);
  if (saysSomething(t.serverName)) return text(t.serverName);
  return profile.city;
}

std::string subtitleOf(const domain::VpnProfile &profile, const ServerTags &t) {
  // Checked before the tags, so an imported profile is marked as such even when it names its
  // country.
  if (t.developerImport) return profile.country + " · Imported config";
  if (saysSomething(t.countryName)) return text(t.countryName);
  if (saysSomething(t.regionName)) return text(t.regionName);
  return profile.country;
}

// Absent rather than empty when there is no pool, which lets groupNameOf() go on to its next
// source.
std::optional<std::string> accessPoolNameOf(const ServerTags &t) {
  if (t.poolCount == 0) return std::nullopt;
  std::string name(t.pools[0]);
  if (t.poolCount > 1) name.append(", ").append(t.pools[1]);
  return name;
}

// The import marker is checked after the location tags here: an imported profile with a country
// name is listed under that country and not under "Imported configs".
std::string groupNameOf(const domain::VpnProfile &profile, const ServerTags &t) {
  if (std::optional<std::string> pool = accessPoolNameOf(t)) return *pool;
  for (const std::optional<std::string_view> &name : {t.countryName, t.regionName, t.regionLabel}) {
    if (saysSomething(name)) return text(name);
  }
  if (t.developerImport) return "Imported configs";
  if (t.backend) return profile.country;
  return "Profiles";
}

std::string dashboardLocationNameOf(const domain::VpnProfile &profile, const ServerTags &t) {
  // Just the presence of the region name is asked for, not that it says something. An empty region
  // name with an empty city therefore also matches and leads to the display name.
  if (t.exact() && t.regionName &&
      trimmedLowerText(*t.regionName) == trimmedLowerText(profile.city)) {
    return displayNameOf(profile, t);
  }
  return profile.city;
}

std::string countryNameOf(const domain::VpnProfile &profile, const ServerTags &t) {
  // A normalised copy for the comparison; " gb " becomes "GB". The last line returns the country
  // as stored.
  const std::string code = trimmedUpperText(profile.country);
  // The table is tried before the tags, so a known code has the same name whatever text a tag
  // brings.
  for (const auto &[known, name] : kCountryNames) {
    if (code == known) return std::string(name);
  }
  if (saysSomething(t.countryName)) return text(t.countryName);
  if (saysSomething(t.regionName)) return text(t.regionName);
  return profile.country;
}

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
  // Reached just for a value outside the enumerators. The switch has no default, so that compilers
  // can warn when a new enumerator is not handled.
  return "ready";
}

// For the latency, the outer optional says whether it was given and the inner one is the new
// value. Passing nothing keeps 40 ms, passing an empty std::optional<int> clears it.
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
  // Looks up this one tag without reading the rest, and returns a copy that does not depend on the
  // profile.
  return tagValue(profile, tags::kLocationKind);
}

bool VpnServer::isRegionLocation() const {
  // Without a kind tag both this and isExactServer() are false, so one is not the opposite of the
  // other.
  return tagView(profile, tags::kLocationKind) == tags::kLocationKindRegion;
}

bool VpnServer::isExactServer() const {
  return tagView(profile, tags::kLocationKind) == tags::kLocationKindServer;
}

std::optional<std::string> VpnServer::regionGroupKey() const {
  // The temporary lives until the end of the statement, and the key has been copied into its own
  // string by then.
  return regionGroupKeyOf(ServerTags(profile));
}

std::string VpnServer::displayName() const {
  return displayNameOf(profile, ServerTags(profile));
}

std::string VpnServer::subtitle() const {
  return subtitleOf(profile, ServerTags(profile));
}

std::optional<std::string> VpnServer::accessPoolName() const {
  return accessPoolNameOf(ServerTags(profile));
}

std::string VpnServer::groupName() const {
  return groupNameOf(profile, ServerTags(profile));
}

std::string VpnServer::dashboardLocationName() const {
  return dashboardLocationNameOf(profile, ServerTags(profile));
}

std::string VpnServer::countryName() const {
  return countryNameOf(profile, ServerTags(profile));
}

ServerNames VpnServer::names() const {
  const ServerTags t(profile);
  // The values below are assigned by position, and neighbouring ones have the same type. Swapping
  // two of them would still compile and show the wrong name, so their order must follow the
  // declaration of ServerNames. Server id and slug are passed on even when empty, unlike the
  // region key, which treats an empty value as missing.
  return ServerNames{displayNameOf(profile, t),
                     subtitleOf(profile, t),
                     groupNameOf(profile, t),
                     dashboardLocationNameOf(profile, t),
                     countryNameOf(profile, t),
                     t.exact(),
                     t.categoryOnly,
                     regionGroupKeyOf(t),
                     t.serverId ? std::optional<std::string>(*t.serverId) : std::nullopt,
                     t.serverSlug ? std::optional<std::string>(*t.serverSlug) : std::nullopt};
}

std::string VpnServer::latencyLabel(const ServerTextLookup &texts) const {
  // Tests for presence, not for a value above zero, so 0 reads "0ms". A latency that is still set
  // hides the health, so whoever wants "checking" shown has to clear it first.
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
      // Both leave the switch for the shared text below, which also serves a value outside the
      // enumerators.
      break;
  }
  return texts("serverReady");
}

}  // namespace corvane::home
