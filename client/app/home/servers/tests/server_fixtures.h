/*
 * Builds servers for tests from an id and a list of tags. The region and exact-server builders
 * assemble the tags of their kind and pass them to the general one, and share the region slug tag
 * by which a server can be matched to its location.
 */
#pragma once

#include <string>
#include <vector>

#include "client/app/home/servers/vpn_server.h"

namespace corvane::home::testing {

inline VpnServer makeServer(std::string id, std::vector<std::string> tags, std::string city = "",
                            std::string country = "") {
  domain::VpnProfile profile;
  profile.id = std::move(id);
  profile.city = std::move(city);
  profile.country = std::move(country);
  profile.tags = std::move(tags);
  // Ready from the start, although the profile has no configuration.
  return VpnServer{std::move(profile), std::nullopt, ServerHealthStatus::ready};
}

// A region row of the catalogue.
inline VpnServer location(std::string id, std::string regionSlug, std::string city = "",
                          std::vector<std::string> extra = {}) {
  std::vector<std::string> tags = {"backend", "backend-location-kind:region",
                                   "backend-region-slug:" + regionSlug};
  // Extra tags go last, so they cannot override a fixed one where the first tag of a key wins.
  tags.insert(tags.end(), extra.begin(), extra.end());
  return makeServer(std::move(id), std::move(tags), std::move(city));
}

// An exact server of a region, pinned by its server slug.
inline VpnServer exactServer(std::string id, std::string regionSlug,
                             std::vector<std::string> extra = {}) {
  // The slug tag copies the id here, before the id is moved into the server below.
  std::vector<std::string> tags = {"backend", "backend-location-kind:server",
                                   "backend-selection:manual", "backend-server-slug:" + id,
                                   "backend-region-slug:" + regionSlug};
  tags.insert(tags.end(), extra.begin(), extra.end());
  return makeServer(std::move(id), std::move(tags));
}

}  // namespace corvane::home::testing
