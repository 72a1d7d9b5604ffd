/*
 * Builds the exact-server profile of one server: a VpnProfile without configuration whose facts
 * travel as tags. Both profileFromServer overloads hand a new ProtocolTagContext and RegionFacts
 * to serverProfile, which picks the default protocol, writes the tags through one TagWriter and
 * finishes in catalogueProfile. The smaller functions read single facts (slug, group, categories,
 * label), often falling back from the server to its region. A missing value leads to the next
 * fallback or a fixed text rather than an error.
 */
#include "client/app/api/control_plane/catalog/catalog_profiles.h"

#include <algorithm>
#include <deque>
#include <span>
#include <unordered_set>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/profile_tags.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {

domain::VpnProfile catalogueProfile(std::string id, std::string name, domain::VpnProtocol protocol,
                                    const std::string &countryCode, std::string city,
                                    domain::TagList tags) {
  domain::VpnProfile profile;
  profile.id = std::move(id);
  profile.name = std::move(name);
  profile.protocol = protocol;
  profile.country = countryCode.empty() ? "Corvane" : countryCode;
  profile.city = std::move(city);
  // Unlike `country`, this gets no "Corvane" in its place: without a country code it stays empty.
  profile.flagEmoji = countryCode;
  profile.rawConfig.clear();
  profile.tags = std::move(tags);
  return profile;
}

namespace {

namespace tags = catalog_tags;

constexpr int64_t kUnrankedProtocol = 9999;

std::string upperCountryCode(const Json &region) {
  return toUpperAscii(readString(region, "country_code").value_or(""));
}

std::string joinedId(std::string_view prefix, std::string_view rest) {
  std::string id(prefix);
  id.append(rest);
  return id;
}

}  // namespace

std::optional<std::string> stableSlug(std::string_view text) {
  std::string lowered = toLowerAscii(domain::trimWhitespace(text));
  std::string slug;
  slug.reserve(lowered.size());
  // The dash waits for the next kept character, so none is left at the end, and the check for an
  // empty slug keeps one from the start. " New York #2 " gives "new-york-2". Bytes outside ASCII
  // separate too: "Zürich" gives "z-rich".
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

// Ranks and sort orders are compared on one scale: a protocol with rank 7 loses to one that has
// only sort_order 5, and one ranked 10000 loses to one with neither. The result refers into
// `protocols`, so the list must outlive its use.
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

namespace {

// Calls `visit` with each active category that has a slug, in order.
template <typename Visit>
void forEachServerCategory(const RegionServer &server, Visit visit) {
  // asMapList's reading (a list, or an object's "data" list) without its copy.
  const Json *categories = &server.get("categories");
  if (categories->is_object()) categories = &member(*categories, "data");
  if (!categories->is_array()) return;
  for (const Json &category : *categories) {
    // Compared with false rather than negated, so a category whose flag is missing still counts as
    // active.
    if (!category.is_object() || readBool(category, "is_active") == false) continue;
    if (std::optional<JsonText> slug = readText(category, "slug")) visit(category, *slug);
  }
}

JsonMapList serverCategories(const RegionServer &server) {
  JsonMapList categories;
  forEachServerCategory(server, [&categories](const Json &category, const JsonText &) {
    categories.push_back(category);
  });
  return categories;
}

// The first key holding an object wins, even an empty one. A server with "group": {} therefore
// hides the region's group, and groupText goes on to the flat keys.
const Json &serverGroup(const RegionServer &server, const Json &region) {
  for (const char *key : {"group", "server_group", "location_group"}) {
    const Json &group = server.get(key);
    if (group.is_object()) return group;
  }
  return asMap(member(region, "group"));
}

// The group's member, else the server's flat key, else the region's keys.
std::optional<JsonText> groupText(const RegionServer &server, const Json &region,
                                  const char *groupKey, const char *serverKey,
                                  std::initializer_list<const char *> regionKeys) {
  std::optional<JsonText> text = readText(serverGroup(server, region), groupKey);
  if (!text) text = textIn(server.get(serverKey));
  for (const char *key : regionKeys) {
    if (text) break;
    text = readText(region, key);
  }
  return text;
}

std::optional<JsonText> serverGroupName(const RegionServer &server, const Json &region) {
  return groupText(server, region, "name", "group_name", {"group_name", "country_name", "name"});
}

// Stops at the region's "group_slug", while the name goes on to "country_name" and "name", so a
// region without group keys can give a group name but no slug.
std::optional<JsonText> serverGroupSlug(const RegionServer &server, const Json &region) {
  return groupText(server, region, "slug", "group_slug", {"group_slug"});
}

std::optional<int64_t> serverGroupId(const RegionServer &server, const Json &region) {
  std::optional<int64_t> id = readInt(serverGroup(server, region), "id");
  if (!id) id = intOf(server.get("group_id"));
  if (!id) id = readInt(region, "group_id");
  return id;
}

std::optional<std::string> owned(const std::optional<JsonText> &text) {
  return text ? std::optional<std::string>(text->str()) : std::nullopt;
}

}  // namespace

JsonMapList categoriesForServer(const Json &server) {
  return serverCategories(RegionServer(server));
}

std::optional<std::string> groupName(const Json &server, const Json &region) {
  return owned(serverGroupName(RegionServer(server), region));
}

std::optional<std::string> groupSlug(const Json &server, const Json &region) {
  return owned(serverGroupSlug(RegionServer(server), region));
}

std::optional<int64_t> groupId(const Json &server, const Json &region) {
  return serverGroupId(RegionServer(server), region);
}

std::optional<std::string> regionLabel(const Json &region, std::string_view countryCode) {
  if (std::optional<std::string> city = readString(region, "city_name")) {
    if (countryCode.empty()) return city;
    return *city + ", " + std::string(countryCode);
  }
  return readString(region, "name");
}

namespace {

// What every exact-server profile of one region takes from the region, read once
// per region rather than once per server.
struct RegionFacts {
  explicit RegionFacts(const Json &region)
      : countryCode(upperCountryCode(region)),
        cityName(readString(region, "city_name")),
        regionName(readString(region, "name")) {
    TagWriter writer(6);
    writer.add(tags::kRegionId, readInt(region, "id"));
    writer.add(tags::kRegionSlug, readText(region, "slug"));
    writer.add(tags::kRegionName, regionName);
    writer.add(tags::kCountryName, regionName);
    writer.add(tags::kRegionCity, cityName);
    writer.add(tags::kRegionLabel, regionLabel(region, countryCode));
    regionTags = writer.take();
  }

  std::string countryCode;
  std::optional<std::string> cityName;
  std::optional<std::string> regionName;
  domain::TagList regionTags;
};

// The order of the writes matters: a reader that wants one value takes the first tag with its key,
// so moving a block can change what is read. The server's own tags come first, then the region's,
// the default protocol's, the group's, access, categories and the available protocols.
domain::VpnProfile serverProfile(const RegionServer &server, const Json &region,
                                 const RegionFacts &regionFacts, const JsonMapList &protocols,
                                 bool categoryOnly, ProtocolTagContext &context) {
  const Json &defaultProtocol = preferredProtocolPayload(protocols);
  const std::optional<int64_t> serverId = intOf(server.get("id"));
  const std::optional<std::string> serverSlug = owned(textIn(server.get("slug")));
  const std::optional<std::string> serverName = owned(textIn(server.get("name")));
  // Only the shown name gets this default. `serverName` stays empty when there is none, so the id
  // and city below can still tell and use their own fallbacks.
  const std::string name = serverName.value_or("Corvane server");
  const std::string &countryCode = regionFacts.countryCode;
  const std::optional<std::string> &cityName = regionFacts.cityName;
  const std::optional<std::string> &regionName = regionFacts.regionName;

  TagWriter writer(context.scratchTags);
  writeServerHeadTags(writer, categoryOnly, serverId,
                      serverSlug ? std::optional<std::string_view>(*serverSlug) : std::nullopt,
                      name);

  writer.bare(regionFacts.regionTags);

  // Kept by reference for the rest of the function: its tags are written here,
  // writeAvailableProtocolTags gets it together with the protocol it belongs to, and the profile
  // takes its protocol from it.
  const ProtocolTagContext::Encoded &defaultEncoded =
      context.encode(ProtocolFacts(defaultProtocol));
  writer.bare(defaultEncoded.exactDefaultTags);

  writer.add(tags::kGroupName, serverGroupName(server, region));
  writer.add(tags::kGroupSlug, serverGroupSlug(server, region));
  writer.add(tags::kGroupId, serverGroupId(server, region));

  // The region is wrapped as a RegionServer so that one function reads the access facts of both;
  // the server stands first.
  const RegionServer accessSources[] = {server, RegionServer(region)};
  writeAccessTags(writer, accessSources);

  std::optional<std::string> primaryCategory;
  forEachServerCategory(server, [&](const Json &category, const JsonText &slug) {
    writer.add(tags::kCategorySlug, slug.view());
    std::optional<JsonText> name = readText(category, "name");
    writer.add(tags::kCategoryName, name ? name->view() : slug.view());
    // The first category visited becomes the primary one. With an inactive "a" followed by active
    // "b" and "c", that is "b".
    if (!primaryCategory) primaryCategory = slug.str();
  });
  writer.add(tags::kPrimaryCategorySlug, primaryCategory);
  writeAvailableProtocolTags(writer, protocols, context, &defaultProtocol, &defaultEncoded);

  // Slug, then number, then a slug made from the name. A server with only id 42 becomes
  // "backend-server-42", one with only the name "Berlin #1" becomes "backend-server-berlin-1", and
  // one with nothing usable becomes "backend-server-server". profilesFromSummary keeps the first
  // of each id in its servers form, so this choice also decides which servers count as the same.
  std::optional<std::string> idPart = serverSlug ? serverSlug
                                      : serverId
                                          ? std::optional<std::string>(std::to_string(*serverId))
                                      : serverName ? stableSlug(*serverName)
                                                   : std::nullopt;
  std::string city = cityName     ? *cityName
                     : regionName ? *regionName
                                  : serverName.value_or("Corvane");
  return catalogueProfile(joinedId("backend-server-", idPart.value_or("server")), name,
                          defaultEncoded.protocol, countryCode, std::move(city), writer.take());
}

}  // namespace

// Each call reads the region and encodes the default protocol anew, since neither the facts nor
// the context outlive it.
domain::VpnProfile profileFromServer(const Json &server, const Json &region,
                                     const JsonMapList &protocols, bool categoryOnly) {
  ProtocolTagContext context;
  return serverProfile(RegionServer(server), region, RegionFacts(region), protocols, categoryOnly,
                       context);
}

domain::VpnProfile profileFromServer(const RegionServer &server, const Json &region,
                                     const JsonMapList &protocols, bool categoryOnly) {
  ProtocolTagContext context;
  return serverProfile(server, region, RegionFacts(region), protocols, categoryOnly, context);
}

}  // namespace corvane::api
