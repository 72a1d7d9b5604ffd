/*
 * Arranges a flat server list into location rows, filters those rows by category and search text,
 * and collects the categories to filter by. The work is done on slots, which hold indexes into the
 * server list, so nothing is copied while grouping and filtering. The functions that return
 * ServerLocationGroup wrap the slot ones and copy the chosen servers at the end. Slots and names
 * are matched by index, so both must come from the same, unchanged server list.
 */
#include "client/app/home/servers/server_location_groups.h"

#include <QString>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/servers/server_text.h"

namespace corvane::home {
namespace tags = api::catalog_tags;

namespace {

// The prefix marks a key made from a profile id, as opposed to a region group key; both kinds are
// used as row keys.
std::string profileKey(const VpnServer &server) {
  return "profile:" + server.profile.id;
}

// The query is already trimmed and lower-cased.
bool matchesQuery(const VpnServer &server, const ServerNames &names, const std::string &query) {
  if (query.empty()) return true;
  // The fields are joined by spaces, so a query can run across neighbours: city "Paris" and
  // country "France" are found by "paris france".
  const std::string haystack =
      lowerText(names.displayName + " " + server.profile.city + " " + server.profile.country + " " +
                names.groupName + " " + names.subtitle);
  return haystack.find(query) != std::string::npos;
}

// The result is parallel to the servers: names[i] belongs to servers[i].
std::vector<ServerNames> namesOf(const std::vector<VpnServer> &servers) {
  std::vector<ServerNames> names;
  names.reserve(servers.size());
  for (const VpnServer &server : servers) names.push_back(server.names());
  return names;
}

bool inCategory(const VpnServer &server, const std::string &categorySlug) {
  if (!hasServerCategoryMembership(server)) return false;
  const std::vector<std::string> slugs = profileTagValues(server.profile, tags::kCategorySlug);
  return std::find(slugs.begin(), slugs.end(), categorySlug) != slugs.end();
}

std::vector<ServerLocationGroup> groupsOf(const std::vector<VpnServer> &servers,
                                          const std::vector<ServerLocationSlots> &placed) {
  std::vector<ServerLocationGroup> groups;
  groups.reserve(placed.size());
  for (const ServerLocationSlots &slot : placed) {
    // Servers are copied out here, so the groups do not depend on the list they were taken from.
    ServerLocationGroup group{servers[slot.location], {}, slot.key};
    for (size_t index : slot.servers) group.servers.push_back(servers[index]);
    groups.push_back(std::move(group));
  }
  return groups;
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

std::vector<ServerLocationSlots> groupServerSlotsByLocation(const std::vector<VpnServer> &servers,
                                                            const std::vector<ServerNames> &names,
                                                            bool includeCategoryOnly) {
  std::vector<ServerLocationSlots> rows;
  // Row index by key; the first row with a key keeps it.
  std::unordered_map<std::string, size_t> nestingRows;

  // Locations go first in a pass of their own, so an exact server finds its row even when it is
  // listed before its location.
  for (size_t index = 0; index < servers.size(); ++index) {
    const VpnServer &server = servers[index];
    if (names[index].isExactServer) continue;
    // A location without a region key falls back to its profile key, and its row then has a key of
    // its own.
    std::string key = names[index].regionGroupKey.value_or(profileKey(server));
    nestingRows.emplace(key, rows.size());
    rows.push_back(ServerLocationSlots{index, {}, std::move(key), std::nullopt});
  }

  // Views into the profile ids, which stay valid because the servers are not changed here.
  std::unordered_set<std::string_view> ownRowProfiles;
  for (size_t index = 0; index < servers.size(); ++index) {
    if (!names[index].isExactServer) continue;
    const VpnServer &server = servers[index];
    if (!includeCategoryOnly && names[index].isCategoryOnly) continue;
    const std::optional<std::string> &regionKey = names[index].regionGroupKey;
    if (regionKey) {
      auto found = nestingRows.find(*regionKey);
      if (found != nestingRows.end()) {
        ServerLocationSlots &row = rows[found->second];
        // A profile is nested once per row, compared by id, so a repeated entry is dropped.
        const bool nested = std::any_of(row.servers.begin(), row.servers.end(), [&](size_t other) {
          return servers[other].profile.id == server.profile.id;
        });
        if (!nested) row.servers.push_back(index);
        continue;
      }
    }
    // Reached by exact servers with no region key or with a region that has no location row. Each
    // profile gets one such row, and repeats are skipped.
    if (!ownRowProfiles.insert(server.profile.id).second) continue;
    // This row is not entered in nestingRows, so later servers of the same region are not nested
    // under it.
    rows.push_back(
        ServerLocationSlots{index, {}, regionKey.value_or(profileKey(server)), std::nullopt});
  }
  return rows;
}

std::vector<ServerLocationSlots> filterServerLocationSlots(
    const std::vector<VpnServer> &servers, const std::vector<ServerNames> &names,
    const std::vector<ServerLocationSlots> &groups, const std::optional<std::string> &categorySlug,
    std::string_view query) {
  auto matches = [&](size_t index, const std::string &normalized) {
    return matchesQuery(servers[index], names[index], normalized);
  };
  const std::string normalized = trimmedLowerText(query);
  std::vector<ServerLocationSlots> result;

  // Without a category the rows keep their nesting. With one, they are flattened further down.
  if (!categorySlug || categorySlug->empty()) {
    for (size_t position = 0; position < groups.size(); ++position) {
      const ServerLocationSlots &group = groups[position];
      // A matching location keeps all its servers, including those that do not match themselves.
      // An empty query matches everything, so every group comes through whole.
      if (matches(group.location, normalized)) {
        result.push_back(group);
        // Records which input group was taken over unchanged; rows that were narrowed or flattened
        // carry no such position.
        result.back().whole = position;
        continue;
      }
      // The location does not match, so it stays only as the heading of those of its servers that
      // do.
      std::vector<size_t> matching;
      for (size_t index : group.servers) {
        if (matches(index, normalized)) matching.push_back(index);
      }
      if (!matching.empty()) {
        result.push_back(
            ServerLocationSlots{group.location, std::move(matching), group.key, std::nullopt});
      }
    }
    return result;
  }

  for (const ServerLocationSlots &group : groups) {
    const VpnServer &location = servers[group.location];
    const bool locationMatches = matches(group.location, normalized);
    // A region location is not a category member, so it gets no row here, yet its match still
    // counts for its servers below.
    if (inCategory(location, *categorySlug) && locationMatches) {
      result.push_back(ServerLocationSlots{group.location, {}, profileKey(location), std::nullopt});
    }
    for (size_t index : group.servers) {
      const VpnServer &server = servers[index];
      // A server is found by its own text or its location's: a query that matches only the
      // location still shows each of its servers in the category. Rows are keyed by profile, since
      // several can come from one group.
      if (inCategory(server, *categorySlug) && (locationMatches || matches(index, normalized))) {
        result.push_back(ServerLocationSlots{index, {}, profileKey(server), std::nullopt});
      }
    }
  }
  return result;
}

std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer> &servers,
                                                        bool includeCategoryOnly) {
  return groupsOf(servers,
                  groupServerSlotsByLocation(servers, namesOf(servers), includeCategoryOnly));
}

std::vector<ServerLocationGroup> filterServerLocationGroups(
    const std::vector<ServerLocationGroup> &groups, const std::optional<std::string> &categorySlug,
    std::string_view query) {
  // The rows laid out as one list: each location followed by its servers.
  std::vector<VpnServer> servers;
  // A group with two servers followed by one with none is laid out as location, server, server,
  // location, giving the slots {0, {1, 2}} and {3, {}}.
  std::vector<ServerLocationSlots> placed;
  for (const ServerLocationGroup &group : groups) {
    ServerLocationSlots row{servers.size(), {}, group.key, std::nullopt};
    servers.push_back(group.location);
    for (const VpnServer &server : group.servers) {
      row.servers.push_back(servers.size());
      servers.push_back(server);
    }
    placed.push_back(std::move(row));
  }
  return groupsOf(
      servers, filterServerLocationSlots(servers, namesOf(servers), placed, categorySlug, query));
}

// A member is not a region location, has at least one non-empty category slug and has a selection
// that names a server.
bool hasServerCategoryMembership(const VpnServer &server) {
  if (server.isRegionLocation()) return false;
  if (profileTagValues(server.profile, tags::kCategorySlug).empty()) return false;
  return api::selectionNamesServer(server.profile);
}

namespace {

// The categories of one member server as views into its tags, in tag order; none for a server
// that is not a member (as hasServerCategoryMembership tells). Read in one pass over the tags,
// as every server of thousands is asked.
struct CategoryTags {
  std::vector<std::string_view> slugs;
  std::vector<std::string_view> names;
};
// Clears and refills the caller's buffers, so their capacity is reused from server to server. On
// false they may hold partial results and must not be read. The views point into the server's tags
// and last only as long as those do.
bool readCategoryTags(const VpnServer &server, CategoryTags &found) {
  found.slugs.clear();
  found.names.clear();
  // Both keys are "backend-category-" and a word of four letters; servers carry scores of tags,
  // most of them of other keys, so the word that tells is looked at first.
  constexpr std::string_view kSlugKey = tags::kCategorySlug;
  constexpr std::string_view kNameKey = tags::kCategoryName;
  // The scan below uses one length and one prefix for both keys, so the build fails if they stop
  // sharing them.
  static_assert(kSlugKey.size() == kNameKey.size() &&
                kSlugKey.substr(0, kSlugKey.size() - 4) == kNameKey.substr(0, kNameKey.size() - 4));
  constexpr std::size_t kWord = kSlugKey.size() - 4;
  const std::string_view prefix = kSlugKey.substr(0, kWord);
  for (std::string_view tag : server.profile.tags) {
    // With a prefix of 17 characters and a word of 4, the colon must be at index 21 and the tag at
    // least 23 long. This drops empty values, as profileTagValues does, and keeps the substr below
    // in range.
    if (tag.size() <= kSlugKey.size() + 1 || tag[kSlugKey.size()] != ':') continue;
    const std::string_view word = tag.substr(kWord, 4);
    const bool slug = word == kSlugKey.substr(kWord);
    if (!slug && word != kNameKey.substr(kWord)) continue;
    // The word alone is not proof of the key, so the prefix is checked too, for the few tags that
    // get this far.
    if (!tag.starts_with(prefix)) continue;
    (slug ? found.slugs : found.names).push_back(tag.substr(kSlugKey.size() + 1));
  }
  // The selection is looked at last, and only for servers that have a slug and are not region
  // locations.
  return !found.slugs.empty() && !server.isRegionLocation() &&
         api::selectionNamesServer(server.profile);
}

}  // namespace

std::vector<ServerCategoryFilter> serverCategories(const std::vector<VpnServer> &servers) {
  std::vector<ServerCategoryFilter> categories;
  // Holds views into the tags of the servers passed in, which outlive this call.
  std::unordered_set<std::string_view> seen;
  CategoryTags found;
  for (const VpnServer &server : servers) {
    if (!readCategoryTags(server, found)) continue;
    for (std::size_t i = 0; i < found.slugs.size(); ++i) {
      // The first server to carry a slug decides the name shown for it.
      if (!seen.insert(found.slugs[i]).second) continue;
      categories.push_back(ServerCategoryFilter{
          std::string(found.slugs[i]),
          std::string(i < found.names.size() ? found.names[i] : found.slugs[i])});
    }
  }
  // Code-unit order: upper-case letters before lower-case ones.
  std::stable_sort(categories.begin(), categories.end(),
                   [](const ServerCategoryFilter &a, const ServerCategoryFilter &b) {
                     // Compares UTF-16 code units without regard to locale, so "Zoo" comes before
                     // "apple". Equal names stay in the order they were first seen, as the sort is
                     // stable.
                     return QString::fromStdString(a.name).compare(QString::fromStdString(b.name),
                                                                   Qt::CaseSensitive) < 0;
                   });
  return categories;
}

}  // namespace corvane::home
