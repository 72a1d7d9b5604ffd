#pragma once

// Catalogue profiles: the access summary's regions and servers as the VpnProfile
// handles that the controller lists and connects from. A catalogue profile has
// an empty configuration (the backend issues one at connect time) and carries
// its backend facts in tags (catalog_tags.h).
//
// With regions, every region becomes one automatic location profile followed by
// exact-server profiles of its servers; without, every server that offers a
// protocol becomes one exact-server profile. Pure functions; nothing throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/catalog/profile_tags.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api {

// A catalogue profile with the backend's facts in `tags` and no configuration; a
// location without a country code is shown as "Corvane".
domain::VpnProfile catalogueProfile(std::string id, std::string name, domain::VpnProtocol protocol,
                                    const std::string &countryCode, std::string city,
                                    domain::TagList tags);

// The entry point: the profiles of an access-summary document, mapped from the records
// read out of its text by the fast parser, as every summary is (summary_records.h). Servers
// form: one profile per server with protocols; the first of each id wins. Regions form:
// regions without healthy servers, and regions whose profile id was already produced, are
// left out with their servers; a recommended region's group of profiles comes first.
std::vector<domain::VpnProfile> profilesFromSummary(const Json &document);

// One exact-server profile. `protocols` must not be empty. `categoryOnly` marks
// the server of a single-server region, shown only under its categories.
domain::VpnProfile profileFromServer(const Json &server, const Json &region,
                                     const JsonMapList &protocols, bool categoryOnly = false);
domain::VpnProfile profileFromServer(const RegionServer &server, const Json &region,
                                     const JsonMapList &protocols, bool categoryOnly = false);

// The protocol with the lowest "preference"."rank", else "sort_order", else
// 9999; the earliest among equals. `protocols` must not be empty.
const Json &preferredProtocolPayload(const JsonMapList &protocols);

// The server's categories that are active and have a slug, in order.
JsonMapList categoriesForServer(const Json &server);

// The group of a server profile: the server's group object (or the region's),
// then the flat group keys of the server and of the region.
std::optional<std::string> groupName(const Json &server, const Json &region);
std::optional<std::string> groupSlug(const Json &server, const Json &region);
std::optional<int64_t> groupId(const Json &server, const Json &region);

// "City, CC", or the city alone without a code; else the region's name.
std::optional<std::string> regionLabel(const Json &region, std::string_view countryCode);

// Lower-cased, with every run of characters other than a-z and 0-9 turned into
// one "-" and no "-" at either end; nullopt when nothing is left.
std::optional<std::string> stableSlug(std::string_view text);

}  // namespace corvane::api
