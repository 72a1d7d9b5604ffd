#pragma once

// The server list's rows: locations with the exact servers of each nested under
// them, narrowed by a search text and a category, and the category filters.
// Pure functions over the flat list of servers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/home/servers/vpn_server.h"

namespace corvane::home {

// One row of the server list. An immutable value.
struct ServerLocationGroup {
  // The row's own entry: a location, or an exact server shown on its own.
  VpnServer location;
  // The exact servers nested under the row, in list order.
  std::vector<VpnServer> servers;
  // "slug:" + region slug, "id:" + region id, or "profile:" + profile id.
  std::string key;

  bool operator==(const ServerLocationGroup &other) const = default;
};

// A row of the server list as positions in the list of servers it was grouped from: what the
// lists of thousands of servers are built from, with no server copied.
struct ServerLocationSlots {
  std::size_t location = 0;
  std::vector<std::size_t> servers;
  std::string key;
  // After filtering: the position of the row it came from in the filtered groups, when it is
  // that row whole.
  std::optional<std::size_t> whole;

  bool operator==(const ServerLocationSlots &other) const = default;
};

struct ServerCategoryFilter {
  std::string slug;
  std::string name;

  bool operator==(const ServerCategoryFilter &other) const = default;
};

// Members in this order.
enum class ServerCatalogStatus { loading, unavailable, ready };

// The text an empty server list shows.
std::string emptyLabel(ServerCatalogStatus status, const ServerTextLookup &texts);

// Locations first, in list order, each with the exact servers of its region;
// then the exact servers that found no location. Category-only servers are left
// out unless `includeCategoryOnly`.
std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer> &servers,
                                                        bool includeCategoryOnly = false);

// Without a category: the rows whose location matches the query, and the others
// cut down to their matching servers. With one: every member of the category as
// a row of its own, when it or its row's location matches the query.
std::vector<ServerLocationGroup> filterServerLocationGroups(
    const std::vector<ServerLocationGroup> &groups, const std::optional<std::string> &categorySlug,
    std::string_view query);

// The same two, over positions in `servers`, whose names (`names[i]` of `servers[i]`) are
// already read.
std::vector<ServerLocationSlots> groupServerSlotsByLocation(const std::vector<VpnServer> &servers,
                                                            const std::vector<ServerNames> &names,
                                                            bool includeCategoryOnly = false);
std::vector<ServerLocationSlots> filterServerLocationSlots(
    const std::vector<VpnServer> &servers, const std::vector<ServerNames> &names,
    const std::vector<ServerLocationSlots> &groups, const std::optional<std::string> &categorySlug,
    std::string_view query);

// An exact server (never a region row) with a category whose backend selection
// names the server.
bool hasServerCategoryMembership(const VpnServer &server);

// The categories of the member servers, one per slug, sorted by name.
std::vector<ServerCategoryFilter> serverCategories(const std::vector<VpnServer> &servers);

}  // namespace corvane::home
