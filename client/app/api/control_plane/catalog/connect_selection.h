#pragma once

// The "selection" object that names what a connection-profile request wants,
// derived from a catalogue profile's tags; the fallback candidates that the
// backend lists with an issued automatic selection; and two lookups in the
// stored access summary (the exact servers of one region, and one exact server).
// Pure functions; nothing throws.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api {

// The client's Base64 public (or private) keys by WireGuard protocol key:
// "wireguard", "amneziawg".
using ClientKeyMap = std::map<std::string, std::string, std::less<>>;

// One alternative server and protocol pair offered with an issued profile.
struct ConnectionFallbackCandidate {
  // 1 for the first usable candidate, counting only usable candidates.
  int rank = 0;
  // The manual selection that issues this pair.
  Json selection = Json::object();
  // The candidate object as the backend sent it.
  Json candidate = Json::object();

  bool operator==(const ConnectionFallbackCandidate &) const = default;
};

// A profile's tags as key and value: the text before the first ":" is the key;
// a later tag replaces an earlier one with the same key; bare tags are left out.
using TagMap = std::unordered_map<std::string, std::string>;
TagMap tagMap(const domain::VpnProfile &profile);

// Every non-empty value of the tags with `key`, in tag order.
std::vector<std::string> tagValues(const domain::VpnProfile &profile, std::string_view key);

// The selection of a catalogue profile: a location lets the backend choose
// ("auto") within its connect filters; an exact server pins the server, and the
// preferred protocol too when the profile offers it. Keys the caller passes are
// sent as "client_public_keys", or as the single "client_public_key" of a pinned
// WireGuard-family protocol on an exact server.
Json selectionForProfile(
    const domain::VpnProfile &profile, const ClientKeyMap &clientPublicKeys = {},
    const std::optional<ControlPlaneProtocol> &preferredProtocol = std::nullopt);

// Whether selectionForProfile(profile) pins a server ("server_slug" or "server_id"), found
// without building the selection: the server lists ask it of every server.
bool selectionNamesServer(const domain::VpnProfile &profile);

// A location's connect filters; without any, its server, else its region and
// primary category. Always holds "selection_mode".
Json connectFiltersForProfile(const TagMap &tags);
// Writes `selectionKey` when the tag's value parses as a whole number.
void addTaggedIntFilter(Json &selection, const TagMap &tags, std::string_view selectionKey,
                        std::string_view tagKey);
// Writes `selectionKey` when the tag's value is not empty.
void addTaggedStringFilter(Json &selection, const TagMap &tags, std::string_view selectionKey,
                           std::string_view tagKey);

// {"protocol_slug": ...} or {"protocol_id": ...} when the profile offers the
// protocol (by slug, id or type); otherwise empty.
Json preferredProtocolFilter(const domain::VpnProfile &profile,
                             const std::optional<ControlPlaneProtocol> &protocol);

// The one key to send for a pinned protocol: the AmneziaWG key for "amneziawg",
// the WireGuard key (else the AmneziaWG one) for WireGuard; none otherwise.
std::optional<std::string> preferredClientPublicKey(
    const std::optional<ControlPlaneProtocol> &protocol, const ClientKeyMap &clientPublicKeys);

// The usable fallback candidates of an issued-profile response, ranked from 1.
// The selection's "fallback_candidates" wins over the top-level list even when
// empty; only a missing or null one lets the top-level list through.
std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(
    const Json &response, const ClientKeyMap &clientPublicKeys = {});

// The manual selection of one candidate; none without a server or a protocol.
std::optional<Json> selectionForFallbackCandidate(const Json &candidate,
                                                  const ClientKeyMap &clientPublicKeys);

// The exact-server profiles of one region of the summary (active servers with an
// id above 0 and protocols). nullopt with neither key or when no region matches;
// an empty list for a region that reports no healthy servers.
std::optional<std::vector<domain::VpnProfile>> physicalServerProfilesForRegion(
    const Json &document, std::optional<int64_t> regionId, std::optional<std::string> regionSlug);

// The exact-server profile the summary describes for a server id (preferred) or
// slug; nullopt when the first matching server has no protocols or none matches.
std::optional<domain::VpnProfile> exactServerProfileFromSummary(
    const Json &document, std::optional<int64_t> serverId, std::optional<std::string> serverSlug);

}  // namespace corvane::api
