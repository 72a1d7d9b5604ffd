/*
 * Builds the selection objects that say which server, region and protocol a connection should use,
 * and finds single servers in a summary document. For a profile, the tags are first gathered into
 * a map, then selectionForProfile combines them with the preferred protocol and the client's keys.
 * Fallback candidates skip the tags and become manual selections directly from their own fields.
 * The summary lookups resolve a region's servers and turn the matching ones into profiles. Nothing
 * is kept between calls.
 */
#include "client/app/api/control_plane/catalog/connect_selection.h"

#include <algorithm>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

namespace tags = catalog_tags;

const std::string *tagValue(const TagMap &tags, std::string_view key) {
  auto found = tags.find(std::string(key));
  return found == tags.end() ? nullptr : &found->second;
}

// A missing tag and a value that does not parse look the same to the caller: both give nullopt.
std::optional<int64_t> taggedInt(const TagMap &tags, std::string_view key) {
  const std::string *value = tagValue(tags, key);
  return value ? parseDecimalInteger(*value) : std::nullopt;
}

// An empty value counts as a missing tag. The pointer refers into `tags`, so the map must outlive
// its use.
const std::string *taggedText(const TagMap &tags, std::string_view key) {
  const std::string *value = tagValue(tags, key);
  return value && !value->empty() ? value : nullptr;
}

std::optional<std::string> keyFor(const ClientKeyMap &keys, std::string_view protocolKey) {
  auto found = keys.find(protocolKey);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

Json publicKeysObject(const ClientKeyMap &keys) {
  Json object = Json::object();
  for (const auto &[protocolKey, key] : keys) object[protocolKey] = key;
  return object;
}

bool contains(const std::vector<std::string> &values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// A region that does not report a count is taken as healthy; only a reported count of 0 or less
// rules it out.
bool hasHealthyServers(const Json &region) {
  std::optional<int64_t> healthy = readInt(region, "healthy_servers_count");
  return !healthy || *healthy > 0;
}

std::optional<std::string> nonBlank(std::optional<std::string> text) {
  if (text && domain::isBlank(*text)) return std::nullopt;
  return text;
}

}  // namespace

TagMap tagMap(const domain::VpnProfile &profile) {
  TagMap map;
  for (std::string_view tag : profile.tags) {
    // Only the first colon splits, so "a:b:c" gives key "a" and value "b:c". An empty value is
    // stored too, and can replace an earlier non-empty one.
    size_t colon = tag.find(':');
    if (colon == std::string_view::npos) continue;
    map.insert_or_assign(std::string(tag.substr(0, colon)), std::string(tag.substr(colon + 1)));
  }
  return map;
}

std::vector<std::string> tagValues(const domain::VpnProfile &profile, std::string_view key) {
  std::vector<std::string> values;
  for (std::string_view tag : profile.tags) {
    // The size test comes first: it keeps the index in range and drops empty values. The colon
    // test stops key "server" from matching a tag such as "server_slug:x".
    if (tag.size() > key.size() + 1 && tag.starts_with(key) && tag[key.size()] == ':') {
      values.emplace_back(tag.substr(key.size() + 1));
    }
  }
  return values;
}

void addTaggedIntFilter(Json &selection, const TagMap &tags, std::string_view selectionKey,
                        std::string_view tagKey) {
  if (std::optional<int64_t> value = taggedInt(tags, tagKey)) selection[selectionKey] = *value;
}

void addTaggedStringFilter(Json &selection, const TagMap &tags, std::string_view selectionKey,
                           std::string_view tagKey) {
  if (const std::string *value = taggedText(tags, tagKey)) selection[selectionKey] = *value;
}

Json connectFiltersForProfile(const TagMap &tags) {
  Json selection = Json::object();
  addTaggedStringFilter(selection, tags, "selection_mode", tags::kFilterSelectionMode);
  addTaggedIntFilter(selection, tags, "region_id", tags::kFilterRegionId);
  addTaggedStringFilter(selection, tags, "region_slug", tags::kFilterRegionSlug);
  addTaggedIntFilter(selection, tags, "server_id", tags::kFilterServerId);
  addTaggedStringFilter(selection, tags, "server_slug", tags::kFilterServerSlug);
  addTaggedIntFilter(selection, tags, "server_category_id", tags::kFilterServerCategoryId);
  addTaggedStringFilter(selection, tags, "server_category_slug", tags::kFilterServerCategorySlug);
  addTaggedIntFilter(selection, tags, "protocol_id", tags::kFilterProtocolId);
  addTaggedStringFilter(selection, tags, "protocol_slug", tags::kFilterProtocolSlug);
  // One usable filter tag is enough to stop here, so the plain server, region and category tags
  // below are then not consulted. The mode is filled in only when no tag set it.
  if (!selection.empty()) {
    if (!selection.contains("selection_mode")) selection["selection_mode"] = "auto";
    return selection;
  }

  selection["selection_mode"] = "auto";
  addTaggedStringFilter(selection, tags, "server_slug", tags::kServerSlug);
  // The id is a substitute for a missing slug, so the two are not sent together from these tags.
  if (!selection.contains("server_slug")) {
    addTaggedIntFilter(selection, tags, "server_id", tags::kServerId);
  }
  // The mode is already one entry, so a size above 1 means a server was added. Region and category
  // would be redundant beside it and are left out.
  if (selection.size() > 1) return selection;

  addTaggedStringFilter(selection, tags, "region_slug", tags::kRegionSlug);
  if (!selection.contains("region_slug")) {
    addTaggedIntFilter(selection, tags, "region_id", tags::kRegionId);
  }
  // Unlike the server, a region does not end the search: region and category can both be sent.
  addTaggedStringFilter(selection, tags, "server_category_slug", tags::kPrimaryCategorySlug);
  return selection;
}

Json preferredProtocolFilter(const domain::VpnProfile &profile,
                             const std::optional<ControlPlaneProtocol> &protocol) {
  Json filter = Json::object();
  if (!protocol) return filter;
  // The three tests run from the most exact to the loosest: slug, then id, then type without
  // regard to ASCII case. Each runs only if those before it failed.
  bool offered =
      protocol->slug && contains(tagValues(profile, tags::kAvailableProtocolSlug), *protocol->slug);
  if (!offered && protocol->id) {
    offered =
        contains(tagValues(profile, tags::kAvailableProtocolId), std::to_string(*protocol->id));
  }
  if (!offered) {
    const std::string type = toLowerAscii(protocol->protocolType);
    for (const std::string &offeredType : tagValues(profile, tags::kAvailableProtocolType)) {
      if (toLowerAscii(offeredType) == type) {
        offered = true;
        break;
      }
    }
  }
  if (!offered) return filter;
  // What is sent need not be what matched: a protocol found by its id or type is still sent by
  // slug if it has one. With neither slug nor id the filter stays empty, and callers treat the
  // protocol as not pinned.
  if (protocol->slug) {
    filter["protocol_slug"] = *protocol->slug;
  } else if (protocol->id) {
    filter["protocol_id"] = *protocol->id;
  }
  return filter;
}

std::optional<std::string> preferredClientPublicKey(
    const std::optional<ControlPlaneProtocol> &protocol, const ClientKeyMap &clientPublicKeys) {
  if (!protocol || clientPublicKeys.empty()) return std::nullopt;
  const std::string type = toLowerAscii(protocol->protocolType);
  // This must come before the WireGuard test. protocol() maps "amneziawg" to the wireGuard enum
  // value as well, so the next branch would otherwise pick the WireGuard key for it.
  if (type == "amneziawg") return keyFor(clientPublicKeys, "amneziawg");
  // The enum test also catches an unknown type whose config format is "wireguard".
  if (type == "wireguard" || protocol->protocol == domain::VpnProtocol::wireGuard) {
    std::optional<std::string> key = keyFor(clientPublicKeys, "wireguard");
    return key ? key : keyFor(clientPublicKeys, "amneziawg");
  }
  return std::nullopt;
}

Json selectionForProfile(const domain::VpnProfile &profile, const ClientKeyMap &clientPublicKeys,
                         const std::optional<ControlPlaneProtocol> &preferredProtocol) {
  // `serverSlug` below points into this map, so the map has to live until the selection is built.
  const TagMap tags = tagMap(profile);
  const std::string *serverSlug = taggedText(tags, tags::kServerSlug);
  const std::optional<int64_t> serverId = taggedInt(tags, tags::kServerId);
  const Json protocolFilter = preferredProtocolFilter(profile, preferredProtocol);
  const std::optional<std::string> singleKey =
      preferredClientPublicKey(preferredProtocol, clientPublicKeys);

  const std::string *selectionMode = tagValue(tags, tags::kSelection);
  if (selectionMode && *selectionMode == "auto") {
    Json selection = connectFiltersForProfile(tags);
    // The preferred protocol is written last and so replaces a tag filter with the same key. The
    // mode is left as the filters set it.
    for (const auto &[key, value] : protocolFilter.items()) selection[key] = value;
    if (!clientPublicKeys.empty())
      selection["client_public_keys"] = publicKeysObject(clientPublicKeys);
    return selection;
  }

  Json selection = Json::object();
  // Without a usable server tag there is nothing to pin. The result is a bare automatic selection,
  // and the preferred protocol is not added.
  if (serverSlug == nullptr && !serverId) {
    selection["selection_mode"] = "auto";
    if (!clientPublicKeys.empty())
      selection["client_public_keys"] = publicKeysObject(clientPublicKeys);
    return selection;
  }

  // The mode is "manual" only when both server and protocol are fixed. A server alone stays
  // "auto", which leaves the protocol open.
  selection["selection_mode"] = protocolFilter.empty() ? "auto" : "manual";
  if (serverSlug != nullptr) {
    selection["server_slug"] = *serverSlug;
  } else {
    selection["server_id"] = *serverId;
  }
  for (const auto &[key, value] : protocolFilter.items()) selection[key] = value;
  // With the protocol open, all keys go along; with it pinned, at most the one that fits. A pinned
  // protocol outside the WireGuard family sends no key even if the caller passed some.
  if (protocolFilter.empty()) {
    if (!clientPublicKeys.empty())
      selection["client_public_keys"] = publicKeysObject(clientPublicKeys);
  } else if (singleKey) {
    selection["client_public_key"] = *singleKey;
  }
  return selection;
}

// The answer must stay in step with selectionForProfile: a change to how that method chooses a
// server has to be repeated here.
bool selectionNamesServer(const domain::VpnProfile &profile) {
  // The last tag of a key holds, as in tagMap.
  auto last = [&profile](std::string_view key) -> std::optional<std::string_view> {
    std::optional<std::string_view> value;
    for (std::string_view tag : profile.tags) {
      // Empty values pass this test, unlike in tagValues. With "server_slug:a" followed by
      // "server_slug:", the result must be the empty text, because tagMap would also let the later
      // tag win.
      if (tag.size() > key.size() && tag.starts_with(key) && tag[key.size()] == ':') {
        value = tag.substr(key.size() + 1);
      }
    }
    return value;
  };
  // Here the server can come from filter tags or from the plain server tags, by the order in
  // connectFiltersForProfile, so the selection is really built. Other profiles take the cheaper
  // path below.
  if (last(tags::kSelection) == std::string_view("auto")) {
    const Json selection = selectionForProfile(profile);
    auto names = [&selection](const char *key) {
      auto found = selection.find(key);
      return found != selection.end() && !found->is_null();
    };
    return names("server_slug") || names("server_id");
  }
  const std::optional<std::string_view> slug = last(tags::kServerSlug);
  if (slug && !slug->empty()) return true;
  // Reached when the slug is missing or empty. An id that does not parse pins nothing, just as in
  // taggedInt.
  const std::optional<std::string_view> id = last(tags::kServerId);
  return id && parseDecimalInteger(*id).has_value();
}

std::optional<Json> selectionForFallbackCandidate(const Json &candidate,
                                                  const ClientKeyMap &clientPublicKeys) {
  const std::optional<int64_t> serverId = readInt(candidate, "server_id");
  const std::optional<std::string> serverSlug = readString(candidate, "server_slug");
  const std::optional<int64_t> protocolId = readInt(candidate, "protocol_id");
  const std::optional<std::string> protocolSlug = readString(candidate, "protocol_slug");
  // Both halves are needed, since a manual selection must name a server and a protocol.
  if ((!serverId && !serverSlug) || (!protocolId && !protocolSlug)) return std::nullopt;

  const std::string type = toLowerAscii(readString(candidate, "protocol_type").value_or(""));
  std::optional<std::string> key;
  // The key must be of exactly the candidate's type. There is no step from "wireguard" to the
  // AmneziaWG key as in preferredClientPublicKey.
  if (type == "wireguard" || type == "amneziawg") key = keyFor(clientPublicKeys, type);

  Json selection = {{"selection_mode", "manual"}};
  // The id wins over the slug here, the reverse of the order in selectionForProfile.
  if (serverId) {
    selection["server_id"] = *serverId;
  } else {
    selection["server_slug"] = *serverSlug;
  }
  if (protocolId) {
    selection["protocol_id"] = *protocolId;
  } else {
    selection["protocol_slug"] = *protocolSlug;
  }
  if (key) selection["client_public_key"] = *key;
  return selection;
}

std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(
    const Json &response, const ClientKeyMap &clientPublicKeys) {
  const Json &payload = dataMap(response);
  const Json &selection = asMap(member(payload, "selection"));
  const Json &nested = member(selection, "fallback_candidates");
  const JsonMapList candidates =
      nested.is_null() ? asMapList(member(payload, "fallback_candidates")) : asMapList(nested);

  std::vector<ConnectionFallbackCandidate> result;
  for (const Json &candidate : candidates) {
    std::optional<Json> candidateSelection =
        selectionForFallbackCandidate(candidate, clientPublicKeys);
    if (!candidateSelection) continue;
    // The rank comes from the result's size, not the input position: if the second of three
    // candidates is unusable, the others get ranks 1 and 2.
    result.push_back(
        {static_cast<int>(result.size()) + 1, std::move(*candidateSelection), candidate});
  }
  return result;
}

std::optional<std::vector<domain::VpnProfile>> physicalServerProfilesForRegion(
    const Json &document, std::optional<int64_t> regionId, std::optional<std::string> regionSlug) {
  // Done before the check below so that a blank slug counts as no slug at all.
  regionSlug = nonBlank(std::move(regionSlug));
  if (!regionId && !regionSlug) return std::nullopt;
  const Json &payload = dataMap(document);

  const Json *region = nullptr;
  for (const Json &candidate : asMapList(member(payload, "regions"))) {
    // A given id decides alone. The slug is not tried as a second chance when no region has that
    // id.
    if (regionId ? readInt(candidate, "id") == regionId
                 : readString(candidate, "slug") == regionSlug) {
      region = &candidate;
      break;
    }
  }
  if (region == nullptr) return std::nullopt;

  std::vector<domain::VpnProfile> profiles;
  std::optional<int64_t> healthy = readInt(*region, "healthy_servers_count");
  if (healthy && *healthy < 1) return profiles;
  const RegionServers servers =
      resolveRegionServers(*region, PayloadServerIndex(asMapList(member(payload, "servers"))));
  for (const RegionServer &server : servers) {
    std::optional<int64_t> id = intOf(server.get("id"));
    if (!id || *id <= 0) continue;
    if (boolOf(server.get("is_active")) == false) continue;
    const JsonMapList protocols = asMapList(server.get("protocols"));
    if (protocols.empty()) continue;
    profiles.push_back(profileFromServer(server, *region, protocols));
  }
  return profiles;
}

std::optional<domain::VpnProfile> exactServerProfileFromSummary(
    const Json &document, std::optional<int64_t> serverId, std::optional<std::string> serverSlug) {
  // The blank test works on a copy; the comparison below uses the slug as passed, without
  // trimming. This check also guarantees that `matches` has a slug to read when there is no id.
  if (!serverId && !nonBlank(serverSlug)) return std::nullopt;
  auto matches = [&](const RegionServer &server) {
    if (serverId) return intOf(server.get("id")) == serverId;
    std::optional<JsonText> slug = textIn(server.get("slug"));
    return slug && slug->view() == *serverSlug;
  };
  auto profileOf = [](const RegionServer &server,
                      const Json &region) -> std::optional<domain::VpnProfile> {
    const JsonMapList protocols = asMapList(server.get("protocols"));
    if (protocols.empty()) return std::nullopt;
    return profileFromServer(server, region, protocols);
  };

  const Json &payload = dataMap(document);
  const JsonMapList servers = asMapList(member(payload, "servers"));
  const JsonMapList regions = asMapList(member(payload, "regions"));
  // When the summary lists regions, servers are looked up only through them. A server found in no
  // healthy region gives nullopt, and the flat list below is not searched as well.
  if (!regions.empty()) {
    const PayloadServerIndex index(servers);
    for (const Json &region : regions) {
      // Only this region is passed over; the same server may still be found under a later one.
      if (!hasHealthyServers(region)) continue;
      for (const RegionServer &server : resolveRegionServers(region, index)) {
        if (matches(server)) return profileOf(server, region);
      }
    }
    return std::nullopt;
  }
  for (const Json &payloadServer : servers) {
    const RegionServer server(payloadServer);
    if (!matches(server)) continue;
    // Without a region list, the region comes from the server entry itself, so an unhealthy one
    // ends the lookup: there is no other region to try.
    const Json &region = asMap(server.get("region"));
    if (!hasHealthyServers(region)) return std::nullopt;
    return profileOf(server, region);
  }
  return std::nullopt;
}

}  // namespace corvane::api
