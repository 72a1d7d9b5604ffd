#include "client/app/api/control_plane/catalog/catalog_profiles.h"

#include <algorithm>
#include <unordered_set>

#include "client/app/api/control_plane/catalog/base64_url.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

namespace tags = catalog_tags;

constexpr int64_t kUnrankedProtocol = 9999;

// Appends "key:value" tags; optional values are skipped when absent.
class TagWriter {
 public:
  TagWriter() { tags_.reserve(48); }

  void bare(std::string_view key) { tags_.emplace_back(key); }

  void add(std::string_view key, std::string_view value) {
    std::string tag;
    tag.reserve(key.size() + 1 + value.size());
    tag.append(key).append(":").append(value);
    tags_.push_back(std::move(tag));
  }
  void add(std::string_view key, const std::string &value) { add(key, std::string_view(value)); }
  void add(std::string_view key, const char *value) { add(key, std::string_view(value)); }
  void add(std::string_view key, const std::optional<std::string> &value) {
    if (value) add(key, *value);
  }
  void add(std::string_view key, std::optional<int64_t> value) {
    if (value) add(key, std::to_string(*value));
  }
  void append(std::vector<std::string> more) {
    for (std::string &tag : more) tags_.push_back(std::move(tag));
  }

  std::vector<std::string> take() { return std::move(tags_); }

 private:
  std::vector<std::string> tags_;
};

JsonMapList refsOf(const std::vector<Json> &objects) {
  return JsonMapList(objects.begin(), objects.end());
}

std::string upperCountryCode(const Json &region) {
  return toUpperAscii(readString(region, "country_code").value_or(""));
}

std::string defaultProtocolType(const Json &protocol) {
  if (std::optional<std::string> type = readString(protocol, "protocol_type")) return *type;
  return readString(protocol, "config_format").value_or("singbox");
}

domain::VpnProtocol vpnProtocolOf(const Json &protocol) {
  std::optional<std::string> format = readString(protocol, "config_format");
  return api::protocol(defaultProtocolType(protocol), format);
}

std::optional<std::string> idText(const Json &object) {
  std::optional<int64_t> id = readInt(object, "id");
  return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
}

std::optional<int64_t> healthyServersCount(const Json &region) {
  return readInt(region, "healthy_servers_count");
}

std::string joinedId(std::string_view prefix, std::string_view rest) {
  std::string id(prefix);
  id.append(rest);
  return id;
}

domain::VpnProfile catalogueProfile(std::string id, std::string name, const Json &defaultProtocol,
                                    const std::string &countryCode, std::string city,
                                    std::vector<std::string> tags) {
  domain::VpnProfile profile;
  profile.id = std::move(id);
  profile.name = std::move(name);
  profile.protocol = vpnProtocolOf(defaultProtocol);
  profile.country = countryCode.empty() ? "Corvane" : countryCode;
  profile.city = std::move(city);
  profile.flagEmoji = countryCode;
  profile.rawConfig.clear();
  profile.tags = std::move(tags);
  return profile;
}

void addDefaultProtocolTags(TagWriter &writer, const Json &protocol, bool withProtocolKeys) {
  std::optional<int64_t> id = readInt(protocol, "id");
  std::optional<std::string> slug = readString(protocol, "slug");
  writer.add(tags::kDefaultProtocolId, id);
  writer.add(tags::kDefaultProtocolSlug, slug);
  if (withProtocolKeys) {
    writer.add(tags::kProtocolId, id);
    writer.add(tags::kProtocolSlug, slug);
  }
  writer.add(tags::kProtocolType, defaultProtocolType(protocol));
  writer.add(tags::kDefaultProtocolName, readString(protocol, "name"));
  writer.add(tags::kDefaultProtocolCategory, readString(protocol, "category"));
}

domain::VpnProfile regionProfile(const Json &region, const PayloadProtocolIndex &protocolIndex,
                                 bool recommended, const std::vector<Json> &servers) {
  const std::vector<Json> regionProtocols =
      availableProtocolsForRegion(region, protocolIndex, servers);
  Json fallbackProtocol = Json::object();
  if (regionProtocols.empty()) {
    std::vector<std::string> types = stringList(member(region, "protocol_types"));
    if (!types.empty()) fallbackProtocol["protocol_type"] = types.front();
  }
  const JsonMapList protocolRefs = refsOf(regionProtocols);
  const Json &defaultProtocol =
      regionProtocols.empty() ? fallbackProtocol : preferredProtocolPayload(protocolRefs);

  const std::optional<std::string> slug = readString(region, "slug");
  const std::optional<std::string> id = idText(region);
  const std::optional<std::string> cityName = readString(region, "city_name");
  const std::optional<std::string> regionName = readString(region, "name");
  const std::string displayName = cityName     ? *cityName
                                  : regionName ? *regionName
                                  : slug       ? *slug
                                  : id         ? *id
                                               : "Corvane location";
  const std::string countryCode = upperCountryCode(region);

  TagWriter writer;
  writer.bare(tags::kBackend);
  writer.add(tags::kLocationKind, tags::kLocationKindRegion);
  writer.add(tags::kSelection, "auto");
  if (recommended) writer.bare(tags::kRecommended);
  writer.append(connectFilterTags(asMap(member(region, "connect_filters"))));

  writer.add(tags::kRegionId, readInt(region, "id"));
  writer.add(tags::kRegionSlug, slug);
  std::optional<std::string> countryName = readString(region, "country_name");
  if (!countryName) countryName = regionName;
  writer.add(tags::kRegionName, countryName);
  writer.add(tags::kCountryName, countryName);
  writer.add(tags::kRegionCity, cityName);
  writer.add(tags::kRegionLabel, regionLabel(region, countryCode));
  writer.add(tags::kLocationName, displayName);

  int64_t serversCount =
      readInt(region, "servers_count").value_or(static_cast<int64_t>(servers.size()));
  if (serversCount > 0) writer.add(tags::kServersCount, std::to_string(serversCount));
  writer.add(tags::kHealthyServersCount, healthyServersCount(region));

  addDefaultProtocolTags(writer, defaultProtocol, false);

  const std::vector<Json> groups = groupsForRegion(region, servers);
  for (const Json &group : groups) {
    writer.add(tags::kGroupName, readString(group, "name"));
    writer.add(tags::kGroupSlug, readString(group, "slug"));
    writer.add(tags::kGroupId, readInt(group, "id"));
  }

  std::vector<const Json *> accessSources;
  accessSources.reserve(1 + groups.size() + servers.size());
  accessSources.push_back(&region);
  for (const Json &group : groups) accessSources.push_back(&group);
  for (const Json &server : servers) accessSources.push_back(&server);
  writer.append(accessTags(accessSources));

  const std::vector<Json> categories = categoriesForRegion(region, servers);
  for (const Json &category : categories) {
    writer.add(tags::kCategorySlug, readString(category, "slug"));
    writer.add(tags::kCategoryName, readString(category, "name"));
  }
  if (!categories.empty()) {
    writer.add(tags::kPrimaryCategorySlug, readString(categories.front(), "slug"));
  }
  writer.append(availableProtocolTags(protocolRefs));

  std::optional<std::string> idPart = slug ? slug : id ? id : stableSlug(displayName);
  return catalogueProfile(joinedId("backend-region-", idPart.value_or("region")), displayName,
                          defaultProtocol, countryCode, displayName, writer.take());
}

}  // namespace

std::optional<std::string> stableSlug(std::string_view text) {
  std::string lowered = toLowerAscii(domain::trimWhitespace(text));
  std::string slug;
  slug.reserve(lowered.size());
  bool pendingDash = false;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (pendingDash && !slug.empty()) slug += '-';
      pendingDash = false;
      slug += c;
    } else {
      pendingDash = true;
    }
  }
  if (slug.empty()) return std::nullopt;
  return slug;
}

const Json &preferredProtocolPayload(const JsonMapList &protocols) {
  const Json *best = nullptr;
  int64_t bestRank = 0;
  for (const Json &protocol : protocols) {
    std::optional<int64_t> rank = readInt(asMap(member(protocol, "preference")), "rank");
    if (!rank) rank = readInt(protocol, "sort_order");
    int64_t value = rank.value_or(kUnrankedProtocol);
    if (best == nullptr || value < bestRank) {
      best = &protocol;
      bestRank = value;
    }
  }
  return best ? *best : emptyJsonMap();
}

JsonMapList categoriesForServer(const Json &server) {
  JsonMapList categories;
  for (const Json &category : asMapList(member(server, "categories"))) {
    if (readBool(category, "is_active") == false) continue;
    if (!readString(category, "slug")) continue;
    categories.push_back(category);
  }
  return categories;
}

namespace {

const Json &serverGroup(const Json &server, const Json &region) {
  if (const Json *group = firstObjectMember(server, {"group", "server_group", "location_group"})) {
    return *group;
  }
  return asMap(member(region, "group"));
}

}  // namespace

std::optional<std::string> groupName(const Json &server, const Json &region) {
  for (auto [object, key] : {std::pair{&serverGroup(server, region), "name"},
                             std::pair{&server, "group_name"}, std::pair{&region, "group_name"},
                             std::pair{&region, "country_name"}, std::pair{&region, "name"}}) {
    if (std::optional<std::string> name = readString(*object, key)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> groupSlug(const Json &server, const Json &region) {
  for (auto [object, key] : {std::pair{&serverGroup(server, region), "slug"},
                             std::pair{&server, "group_slug"}, std::pair{&region, "group_slug"}}) {
    if (std::optional<std::string> slug = readString(*object, key)) return slug;
  }
  return std::nullopt;
}

std::optional<int64_t> groupId(const Json &server, const Json &region) {
  for (auto [object, key] : {std::pair{&serverGroup(server, region), "id"},
                             std::pair{&server, "group_id"}, std::pair{&region, "group_id"}}) {
    if (std::optional<int64_t> id = readInt(*object, key)) return id;
  }
  return std::nullopt;
}

std::optional<std::string> regionLabel(const Json &region, std::string_view countryCode) {
  if (std::optional<std::string> city = readString(region, "city_name")) {
    if (countryCode.empty()) return city;
    return *city + ", " + std::string(countryCode);
  }
  return readString(region, "name");
}

std::vector<std::string> connectFilterTags(const Json &filters) {
  TagWriter writer;
  writer.add(tags::kFilterSelectionMode, readString(filters, "selection_mode"));
  writer.add(tags::kFilterRegionId, readInt(filters, "region_id"));
  writer.add(tags::kFilterRegionSlug, readString(filters, "region_slug"));
  writer.add(tags::kFilterServerId, readInt(filters, "server_id"));
  writer.add(tags::kFilterServerSlug, readString(filters, "server_slug"));
  writer.add(tags::kFilterServerCategoryId, readInt(filters, "server_category_id"));
  writer.add(tags::kFilterServerCategorySlug, readString(filters, "server_category_slug"));
  writer.add(tags::kFilterProtocolId, readInt(filters, "protocol_id"));
  writer.add(tags::kFilterProtocolSlug, readString(filters, "protocol_slug"));
  return writer.take();
}

std::vector<std::string> accessTags(const std::vector<const Json *> &objects) {
  std::vector<std::string> result;
  auto addOnce = [&result](std::string_view key, std::string_view value) {
    std::string tag = std::string(key) + ":" + std::string(value);
    if (std::find(result.begin(), result.end(), tag) == result.end()) {
      result.push_back(std::move(tag));
    }
  };
  auto readSource = [&addOnce](const Json &source) {
    if (std::optional<bool> canConnect = readBool(source, "can_connect")) {
      addOnce(tags::kCanConnect, *canConnect ? "true" : "false");
    }
    if (std::optional<bool> guestAllowed = readBool(source, "guest_allowed")) {
      addOnce(tags::kGuestAllowed, *guestAllowed ? "true" : "false");
    }
    if (std::optional<std::string> reason = readString(source, "reason")) {
      addOnce(tags::kAccessReason, *reason);
    }
  };
  for (const Json *object : objects) {
    if (object == nullptr || !object->is_object()) continue;
    readSource(*object);
    for (const char *nested : {"access", "access_policy"}) {
      const Json &value = member(*object, nested);
      if (value.is_object()) readSource(value);
    }
  }
  return result;
}

std::string availableProtocolOptionTag(const Json &protocol) {
  Json option = Json::object();
  if (std::optional<int64_t> id = readInt(protocol, "id")) option["id"] = *id;
  for (const char *key :
       {"slug", "name", "protocol_type", "config_format", "category", "description"}) {
    if (std::optional<std::string> value = readString(protocol, key)) option[key] = *value;
  }
  const Json &access = member(protocol, "access");
  if (access.is_object() && !access.empty()) option["access"] = access;
  // Replacing invalid UTF-8 keeps a hand-built object from throwing here.
  return encodeBase64Url(option.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::vector<std::string> availableProtocolTags(const JsonMapList &protocols) {
  TagWriter writer;
  std::unordered_set<std::string> remembered;
  auto firstTime = [&remembered](std::string key) {
    return remembered.insert(std::move(key)).second;
  };
  for (const Json &protocol : protocols) {
    if (std::optional<std::string> identity = protocolIdentityKey(protocol)) {
      if (firstTime("option:" + *identity)) {
        writer.add(tags::kAvailableProtocolOption, availableProtocolOptionTag(protocol));
      }
    }
    if (std::optional<int64_t> id = readInt(protocol, "id")) {
      std::string text = std::to_string(*id);
      if (firstTime("id:" + text)) writer.add(tags::kAvailableProtocolId, text);
    }
    if (std::optional<std::string> type = readString(protocol, "protocol_type")) {
      if (firstTime("type:" + toLowerAscii(*type))) writer.add(tags::kAvailableProtocolType, *type);
    }
    if (std::optional<std::string> slug = readString(protocol, "slug")) {
      if (firstTime("slug:" + *slug)) writer.add(tags::kAvailableProtocolSlug, *slug);
    }
    if (std::optional<std::string> name = readString(protocol, "name")) {
      if (firstTime("name:" + *name)) writer.add(tags::kAvailableProtocolName, *name);
    }
  }
  return writer.take();
}

domain::VpnProfile profileFromServer(const Json &server, const Json &region,
                                     const JsonMapList &protocols, bool categoryOnly) {
  const Json &defaultProtocol = preferredProtocolPayload(protocols);
  const std::optional<int64_t> serverId = readInt(server, "id");
  const std::optional<std::string> serverSlug = readString(server, "slug");
  const std::optional<std::string> serverName = readString(server, "name");
  const std::string name = serverName.value_or("Corvane server");
  const std::string countryCode = upperCountryCode(region);
  const std::optional<std::string> cityName = readString(region, "city_name");
  const std::optional<std::string> regionName = readString(region, "name");

  TagWriter writer;
  writer.bare(tags::kBackend);
  writer.add(tags::kLocationKind, tags::kLocationKindServer);
  if (categoryOnly) writer.bare(tags::kCategoryOnly);
  writer.add(tags::kSelection, "manual");
  writer.add(tags::kServerId, serverId);
  writer.add(tags::kServerSlug, serverSlug);
  writer.add(tags::kServerName, name);

  writer.add(tags::kRegionId, readInt(region, "id"));
  writer.add(tags::kRegionSlug, readString(region, "slug"));
  writer.add(tags::kRegionName, regionName);
  writer.add(tags::kCountryName, regionName);
  writer.add(tags::kRegionCity, cityName);
  writer.add(tags::kRegionLabel, regionLabel(region, countryCode));

  addDefaultProtocolTags(writer, defaultProtocol, true);

  writer.add(tags::kGroupName, groupName(server, region));
  writer.add(tags::kGroupSlug, groupSlug(server, region));
  writer.add(tags::kGroupId, groupId(server, region));

  writer.append(accessTags({&server, &region}));

  const JsonMapList categories = categoriesForServer(server);
  for (const Json &category : categories) {
    std::optional<std::string> slug = readString(category, "slug");
    writer.add(tags::kCategorySlug, slug);
    writer.add(tags::kCategoryName, readString(category, "name").value_or(slug.value_or("")));
  }
  if (!categories.empty()) {
    writer.add(tags::kPrimaryCategorySlug, readString(categories.front(), "slug"));
  }
  writer.append(availableProtocolTags(protocols));

  std::optional<std::string> idPart = serverSlug ? serverSlug
                                      : serverId
                                          ? std::optional<std::string>(std::to_string(*serverId))
                                      : serverName ? stableSlug(*serverName)
                                                   : std::nullopt;
  std::string city = cityName     ? *cityName
                     : regionName ? *regionName
                                  : serverName.value_or("Corvane");
  return catalogueProfile(joinedId("backend-server-", idPart.value_or("server")), name,
                          defaultProtocol, countryCode, std::move(city), writer.take());
}

domain::VpnProfile profileFromRegion(const Json &region, const JsonMapList &protocols,
                                     bool recommended, const std::vector<Json> &servers) {
  return regionProfile(region, PayloadProtocolIndex(protocols), recommended, servers);
}

std::vector<domain::VpnProfile> profilesFromServers(const JsonMapList &servers) {
  std::vector<domain::VpnProfile> profiles;
  std::unordered_set<std::string> produced;
  for (const Json &server : servers) {
    const JsonMapList protocols = asMapList(member(server, "protocols"));
    if (protocols.empty()) continue;
    domain::VpnProfile profile =
        profileFromServer(server, asMap(member(server, "region")), protocols);
    if (produced.insert(profile.id).second) profiles.push_back(std::move(profile));
  }
  return profiles;
}

std::vector<domain::VpnProfile> profilesFromRegions(const JsonMapList &regions,
                                                    const JsonMapList &protocols,
                                                    const JsonMapList &servers,
                                                    const Json &recommendation) {
  const PayloadServerIndex serverIndex(servers);
  const PayloadProtocolIndex protocolIndex(protocols);
  struct Group {
    bool recommended;
    std::vector<domain::VpnProfile> profiles;
  };
  std::vector<Group> groups;
  std::unordered_set<std::string> produced;
  size_t total = 0;

  for (const Json &region : regions) {
    std::optional<int64_t> healthy = healthyServersCount(region);
    if (healthy && *healthy <= 0) continue;
    const std::vector<Json> regionServerList = regionServers(region, serverIndex);
    const bool recommended = regionMatchesRecommendation(region, recommendation);
    domain::VpnProfile profile =
        regionProfile(region, protocolIndex, recommended, regionServerList);
    if (!produced.insert(profile.id).second) continue;

    Group group{recommended, {}};
    group.profiles.reserve(1 + regionServerList.size());
    group.profiles.push_back(std::move(profile));
    const bool singleServer = regionServerList.size() == 1;
    for (const Json &server : regionServerList) {
      const JsonMapList serverProtocols = asMapList(member(server, "protocols"));
      if (serverProtocols.empty()) continue;
      if (singleServer && categoriesForServer(server).empty()) continue;
      domain::VpnProfile serverProfile =
          profileFromServer(server, region, serverProtocols, singleServer);
      if (produced.insert(serverProfile.id).second) {
        group.profiles.push_back(std::move(serverProfile));
      }
    }
    total += group.profiles.size();
    groups.push_back(std::move(group));
  }

  std::stable_partition(groups.begin(), groups.end(),
                        [](const Group &group) { return group.recommended; });
  std::vector<domain::VpnProfile> result;
  result.reserve(total);
  for (Group &group : groups) {
    for (domain::VpnProfile &profile : group.profiles) result.push_back(std::move(profile));
  }
  return result;
}

std::vector<domain::VpnProfile> profilesFromSummary(const Json &document) {
  const Json &payload = dataMap(document);
  const JsonMapList regions = asMapList(member(payload, "regions"));
  if (!regions.empty()) {
    return profilesFromRegions(regions, asMapList(member(payload, "protocols")),
                               asMapList(member(payload, "servers")),
                               asMap(member(payload, "connection_recommendation")));
  }
  return profilesFromServers(asMapList(member(payload, "servers")));
}

}  // namespace corvane::api
