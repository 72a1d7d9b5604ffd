#include "client/app/home/servers/server_location_groups.h"

#include <QString>

#include <algorithm>
#include <map>
#include <set>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/servers/server_text.h"

namespace corvane::home {
namespace tags = api::catalog_tags;

namespace {

std::string profileKey(const VpnServer &server) {
  return "profile:" + server.profile.id;
}

bool nestsProfile(const ServerLocationGroup &group, const std::string &profileId) {
  return std::any_of(group.servers.begin(), group.servers.end(),
                     [&](const VpnServer &nested) { return nested.profile.id == profileId; });
}

// The query is already trimmed and lower-cased.
bool matchesQuery(const VpnServer &server, const std::string &query) {
  if (query.empty()) return true;
  const std::string haystack =
      lowerText(server.displayName() + " " + server.profile.city + " " + server.profile.country +
                " " + server.groupName() + " " + server.subtitle());
  return haystack.find(query) != std::string::npos;
}

bool inCategory(const VpnServer &server, const std::string &categorySlug) {
  if (!hasServerCategoryMembership(server)) return false;
  const std::vector<std::string> slugs = profileTagValues(server.profile, tags::kCategorySlug);
  return std::find(slugs.begin(), slugs.end(), categorySlug) != slugs.end();
}

ServerLocationGroup ownRow(const VpnServer &server) {
  return ServerLocationGroup{server, {}, profileKey(server)};
}

}  // namespace

std::string emptyLabel(ServerCatalogStatus status, const ServerTextLookup &texts) {
  switch (status) {
    case ServerCatalogStatus::loading:
      return texts("loadingLocations");
    case ServerCatalogStatus::unavailable:
      return texts("couldNotLoadServers");
    case ServerCatalogStatus::ready:
      break;
  }
  return texts("noLocationsAvailable");
}

std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer> &servers,
                                                        bool includeCategoryOnly) {
  std::vector<ServerLocationGroup> rows;
  // Row index by key; the first row with a key keeps it.
  std::map<std::string, size_t> nestingRows;

  for (const VpnServer &server : servers) {
    if (server.isExactServer()) continue;
    std::string key = server.regionGroupKey().value_or(profileKey(server));
    nestingRows.emplace(key, rows.size());
    rows.push_back(ServerLocationGroup{server, {}, std::move(key)});
  }

  std::set<std::string> ownRowProfiles;
  for (const VpnServer &server : servers) {
    if (!server.isExactServer()) continue;
    if (server.isCategoryOnly() && !includeCategoryOnly) continue;
    const std::optional<std::string> regionKey = server.regionGroupKey();
    if (regionKey) {
      auto found = nestingRows.find(*regionKey);
      if (found != nestingRows.end()) {
        ServerLocationGroup &row = rows[found->second];
        if (!nestsProfile(row, server.profile.id)) row.servers.push_back(server);
        continue;
      }
    }
    if (!ownRowProfiles.insert(server.profile.id).second) continue;
    rows.push_back(ServerLocationGroup{server, {}, regionKey.value_or(profileKey(server))});
  }
  return rows;
}

std::vector<ServerLocationGroup> filterServerLocationGroups(
    const std::vector<ServerLocationGroup> &groups, const std::optional<std::string> &categorySlug,
    std::string_view query) {
  const std::string normalized = trimmedLowerText(query);
  std::vector<ServerLocationGroup> result;

  if (!categorySlug || categorySlug->empty()) {
    for (const ServerLocationGroup &group : groups) {
      if (matchesQuery(group.location, normalized)) {
        result.push_back(group);
        continue;
      }
      std::vector<VpnServer> matching;
      for (const VpnServer &server : group.servers) {
        if (matchesQuery(server, normalized)) matching.push_back(server);
      }
      if (!matching.empty()) {
        result.push_back(ServerLocationGroup{group.location, std::move(matching), group.key});
      }
    }
    return result;
  }

  for (const ServerLocationGroup &group : groups) {
    const bool locationMatches = matchesQuery(group.location, normalized);
    if (inCategory(group.location, *categorySlug) && locationMatches) {
      result.push_back(ownRow(group.location));
    }
    for (const VpnServer &server : group.servers) {
      if (inCategory(server, *categorySlug) &&
          (locationMatches || matchesQuery(server, normalized))) {
        result.push_back(ownRow(server));
      }
    }
  }
  return result;
}

bool hasServerCategoryMembership(const VpnServer &server) {
  if (server.isRegionLocation()) return false;
  if (profileTagValues(server.profile, tags::kCategorySlug).empty()) return false;
  return api::selectionNamesServer(server.profile);
}

std::vector<ServerCategoryFilter> serverCategories(const std::vector<VpnServer> &servers) {
  std::vector<ServerCategoryFilter> categories;
  std::set<std::string> seen;
  for (const VpnServer &server : servers) {
    if (!hasServerCategoryMembership(server)) continue;
    const std::vector<std::string> slugs = profileTagValues(server.profile, tags::kCategorySlug);
    const std::vector<std::string> names = profileTagValues(server.profile, tags::kCategoryName);
    for (size_t i = 0; i < slugs.size(); ++i) {
      if (!seen.insert(slugs[i]).second) continue;
      categories.push_back(ServerCategoryFilter{slugs[i], i < names.size() ? names[i] : slugs[i]});
    }
  }
  // Code-unit order: upper-case letters before lower-case ones.
  std::stable_sort(categories.begin(), categories.end(),
                   [](const ServerCategoryFilter &a, const ServerCategoryFilter &b) {
                     return QString::fromStdString(a.name).compare(QString::fromStdString(b.name),
                                                                   Qt::CaseSensitive) < 0;
                   });
  return categories;
}

}  // namespace corvane::home
