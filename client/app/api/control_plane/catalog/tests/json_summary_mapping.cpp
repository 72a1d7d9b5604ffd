/*
 * Turns a decoded access summary into the list of VPN profiles by walking the JSON tree. If the
 * payload has regions, each gives a profile of its own followed by those of its servers, and
 * recommended regions move to the front; otherwise the servers alone are mapped. Profiles with an
 * id already produced are dropped, so the first one wins. The sets that track those ids hold views
 * into the stored profiles, which is why capacity is reserved up front and each profile is stored
 * before its id is checked.
 */
#include "client/app/api/control_plane/catalog/tests/json_summary_mapping.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/profile_tags.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api::testing {
namespace {

namespace tags = catalog_tags;

std::string upperCountryCode(const Json &region) {
  return toUpperAscii(readString(region, "country_code").value_or(""));
}

// Goes through the integer, so an id sent as the text "+7" becomes "7", and one that is not a
// whole number counts as missing.
std::optional<std::string> idText(const Json &object) {
  std::optional<int64_t> id = readInt(object, "id");
  return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
}

// Null means that the count was not reported, which profilesFromRegions treats differently from
// zero.
std::optional<int64_t> healthyServersCount(const Json &region) {
  return readInt(region, "healthy_servers_count");
}

std::string joinedId(std::string_view prefix, std::string_view rest) {
  std::string id(prefix);
  id.append(rest);
  return id;
}

// Builds the profile that stands for a whole region. The default protocol is settled first,
// because the tags, the list of available protocols and the profile itself depend on it.
domain::VpnProfile regionProfile(const Json &region, const PayloadProtocolIndex &protocolIndex,
                                 bool recommended, const RegionServers &servers,
                                 ProtocolTagContext &context) {
  // Lives as long as protocolRefs, so the references may point to objects stored in it. A deque
  // leaves its elements in place when it grows at the end, which a vector would not.
  std::deque<Json> mergedProtocols;
  const JsonMapList protocolRefs =
      regionProtocolRefs(region, protocolIndex, servers, mergedProtocols);
  // Without any protocol objects, the first entry of "protocol_types" stands in as an object with
  // just that member. If that list is empty too, the object stays empty.
  Json fallbackProtocol = Json::object();
  if (protocolRefs.empty()) {
    std::vector<std::string> types = stringList(member(region, "protocol_types"));
    if (!types.empty()) fallbackProtocol["protocol_type"] = types.front();
  }
  // Its address is passed to writeAvailableProtocolTags further down, so what it refers to must
  // live until then.
  const Json &defaultProtocol =
      protocolRefs.empty() ? fallbackProtocol : preferredProtocolPayload(protocolRefs);

  const std::optional<std::string> slug = readString(region, "slug");
  const std::optional<std::string> id = idText(region);
  const std::optional<std::string> cityName = readString(region, "city_name");
  const std::optional<std::string> regionName = readString(region, "name");
  // Takes the first name present, from the city down to the id, and a fixed text if there is none,
  // so it is not left unset.
  const std::string displayName = cityName     ? *cityName
                                  : regionName ? *regionName
                                  : slug       ? *slug
                                  : id         ? *id
                                               : "Corvane location";
  const std::string countryCode = upperCountryCode(region);

  // The buffer belongs to the context that the regions of one run share, so the tags are taken out
  // at the end of this call, before the next region starts a writer.
  TagWriter writer(context.scratchTags);
  writer.bare(tags::kBackend);
  writer.add(tags::kLocationKind, tags::kLocationKindRegion);
  writer.add(tags::kSelection, "auto");
  if (recommended) writer.bare(tags::kRecommended);
  writeConnectFilterTags(writer, asMap(member(region, "connect_filters")));

  writer.add(tags::kRegionId, readInt(region, "id"));
  writer.add(tags::kRegionSlug, slug);
  std::optional<std::string> countryName = readString(region, "country_name");
  if (!countryName) countryName = regionName;
  writer.add(tags::kRegionName, countryName);
  writer.add(tags::kCountryName, countryName);
  writer.add(tags::kRegionCity, cityName);
  writer.add(tags::kRegionLabel, regionLabel(region, countryCode));
  writer.add(tags::kLocationName, displayName);

  // A count in the payload wins over the number of servers found, even when it is zero, and in
  // that case no tag is written.
  int64_t serversCount =
      readInt(region, "servers_count").value_or(static_cast<int64_t>(servers.size()));
  if (serversCount > 0) writer.add(tags::kServersCount, std::to_string(serversCount));
  writer.add(tags::kHealthyServersCount, healthyServersCount(region));

  const ProtocolTagContext::Encoded &defaultEncoded =
      context.encode(ProtocolFacts(defaultProtocol));
  writer.bare(defaultEncoded.defaultTags);

  // Kept in a named variable because groups refers to a member of it.
  const RegionGroupRefs groupRefs = regionGroupRefs(region, servers);
  const JsonMapList &groups = groupRefs.groups;
  for (const Json &group : groups) {
    writer.add(tags::kGroupName, readString(group, "name"));
    writer.add(tags::kGroupSlug, readString(group, "slug"));
    writer.add(tags::kGroupId, readInt(group, "id"));
  }

  RegionServers accessSources;
  accessSources.reserve(1 + groups.size() + servers.size());
  accessSources.emplace_back(region);
  for (const Json &group : groups) accessSources.emplace_back(group);
  accessSources.insert(accessSources.end(), servers.begin(), servers.end());
  writeAccessTags(writer, accessSources);

  const JsonMapList categories = regionCategoryRefs(region, servers);
  for (const Json &category : categories) {
    writer.add(tags::kCategorySlug, readString(category, "slug"));
    writer.add(tags::kCategoryName, readString(category, "name"));
  }
  // The first category is the primary one; the check also keeps front() from being called on an
  // empty list.
  if (!categories.empty()) {
    writer.add(tags::kPrimaryCategorySlug, readString(categories.front(), "slug"));
  }
  writeAvailableProtocolTags(writer, protocolRefs, context, &defaultProtocol, &defaultEncoded);

  // The slug comes first, so a region with the slug "de-250" gets "backend-region-de-250". The
  // name is turned into a slug only when both slug and id are missing.
  std::optional<std::string> idPart = slug ? slug : id ? id : stableSlug(displayName);
  return catalogueProfile(joinedId("backend-region-", idPart.value_or("region")), displayName,
                          defaultEncoded.protocol, countryCode, displayName, writer.take());
}

// Used when the payload has no regions. A server without protocol objects gives no profile.
std::vector<domain::VpnProfile> profilesFromServers(const JsonMapList &servers) {
  std::vector<domain::VpnProfile> profiles;
  // Views of the ids in `profiles`, which is never reallocated.
  profiles.reserve(servers.size());
  std::unordered_set<std::string_view> produced;
  ProtocolTagContext context;
  for (const Json &server : servers) {
    const JsonMapList protocols = asMapList(member(server, "protocols"));
    if (protocols.empty()) continue;
    const Json &region = asMap(member(server, "region"));
    profiles.push_back(profileFromServer(RegionServer(server), region, protocols));
    // On a repeat the set keeps its view of the earlier profile, so removing the new one leaves no
    // view of freed text behind.
    if (!produced.insert(profiles.back().id).second) profiles.pop_back();
  }
  return profiles;
}

std::vector<domain::VpnProfile> profilesFromRegions(const JsonMapList &regions,
                                                    const JsonMapList &protocols,
                                                    const JsonMapList &servers,
                                                    const Json &recommendation) {
  const PayloadServerIndex serverIndex(servers);
  const PayloadProtocolIndex protocolIndex(protocols);
  // Keeps a region and its servers together, so that the reordering at the end moves them as one
  // block.
  struct Group {
    bool recommended;
    std::vector<domain::VpnProfile> profiles;
  };
  std::vector<Group> groups;
  // Views of the ids in the groups' profile lists, which are never reallocated
  // (moving a group moves its list's storage along).
  std::unordered_set<std::string_view> produced;
  produced.reserve(regions.size() + servers.size());
  ProtocolTagContext context;
  JsonMapList serverProtocols;
  size_t total = 0;

  for (const Json &region : regions) {
    std::optional<int64_t> healthy = healthyServersCount(region);
    // A region without a count stays in; one that reports zero or less is left out together with
    // its servers.
    if (healthy && *healthy <= 0) continue;
    const RegionServers regionServerList = resolveRegionServers(region, serverIndex);
    const bool recommended = regionMatchesRecommendation(region, recommendation);
    Group group{recommended, {}};
    // One place for the region and one for each server is the most this list can need, so it does
    // not reallocate while the set holds views of its ids.
    group.profiles.reserve(1 + regionServerList.size());
    group.profiles.push_back(
        regionProfile(region, protocolIndex, recommended, regionServerList, context));
    // A repeated region id drops the whole group before its servers are looked at.
    if (!produced.insert(group.profiles.back().id).second) continue;

    // A lone server would mostly repeat its region, so below it gets a profile of its own only if
    // it has categories.
    const bool singleServer = regionServerList.size() == 1;
    for (const RegionServer &server : regionServerList) {
      // Kept apart from the context's list, which the tag writers reuse.
      serverProtocols.clear();
      appendMapList(serverProtocols, server.get("protocols"));
      if (serverProtocols.empty()) continue;
      if (singleServer && categoriesForServer(server.merged()).empty()) continue;
      group.profiles.push_back(profileFromServer(server, region, serverProtocols, singleServer));
      if (!produced.insert(group.profiles.back().id).second) group.profiles.pop_back();
    }
    total += group.profiles.size();
    groups.push_back(std::move(group));
  }

  // Stable, so the payload's order holds within both parts: with B and C recommended, A, B, C
  // becomes B, C, A.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const Group &group) { return group.recommended; });
  std::vector<domain::VpnProfile> result;
  result.reserve(total);
  for (Group &group : groups) {
    // Moving the profiles out ends the validity of the views in produced, which is not consulted
    // after the loop above.
    for (domain::VpnProfile &profile : group.profiles) result.push_back(std::move(profile));
  }
  return result;
}

}  // namespace

// Accepts the payload with or without its "data" wrapper. The choice depends on whether regions
// are listed, not on whether they yield anything: if each of them is left out for having no
// healthy servers, the result is empty and the servers are not mapped instead.
std::vector<domain::VpnProfile> jsonSummaryProfiles(const Json &document) {
  const Json &payload = dataMap(document);
  const JsonMapList regions = asMapList(member(payload, "regions"));
  if (!regions.empty()) {
    return profilesFromRegions(regions, asMapList(member(payload, "protocols")),
                               asMapList(member(payload, "servers")),
                               asMap(member(payload, "connection_recommendation")));
  }
  return profilesFromServers(asMapList(member(payload, "servers")));
}

}  // namespace corvane::api::testing
