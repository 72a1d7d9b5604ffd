/*
 * Checks how control-plane catalog JSON turns into a list of VPN profiles: their ids, names,
 * order, tags and defaults. The tests feed literal payloads either to the whole-summary mapping or
 * to one of the smaller helpers behind the tags, and compare the outcome with literal
 * expectations, so tag text and tag order are both part of what is fixed here. Protocol options
 * travel inside tags as base64url-encoded JSON; the exact tag lists filter those out, and the
 * tests decode or count them separately. Later cases cover how regions and servers are ordered,
 * deduplicated and linked, and what wrongly typed input gives.
 */
#include "client/app/api/control_plane/catalog/catalog_profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/api/control_plane/catalog/base64_url.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"

namespace corvane::api {
namespace {

using domain::VpnProfile;
using domain::VpnProtocol;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Keeps list order and repeats, so comparing the result also checks sorting and the dropping of
// duplicates.
std::vector<std::string> ids(const std::vector<VpnProfile> &profiles) {
  std::vector<std::string> result;
  for (const VpnProfile &profile : profiles) result.push_back(profile.id);
  return result;
}

// Takes a whole summary as JSON text and runs it through the full mapping, so a table case can be
// just a string and its expected ids.
std::vector<std::string> ids(const char *document) {
  return ids(profilesFromSummary(Json::parse(document)));
}

// Matches the whole tag, key and value together: "backend-servers-count:2" is not found by its key
// alone.
bool hasTag(const VpnProfile &profile, std::string_view tag) {
  return std::find(profile.tags.begin(), profile.tags.end(), tag) != profile.tags.end();
}

// Decodes every option tag back into the protocol it describes.
std::vector<ControlPlaneProtocol> decodedOptions(const VpnProfile &profile) {
  std::vector<ControlPlaneProtocol> protocols;
  const std::string prefix = "backend-available-protocol-option:";
  for (std::string_view tag : profile.tags) {
    if (!tag.starts_with(prefix)) continue;
    // Only the part after the prefix is encoded, so the prefix has to be cut off before decoding.
    std::optional<std::string> json = decodeBase64Url(tag.substr(prefix.size()));
    // A tag that does not decode is skipped, so it shows up in the callers as a missing option in
    // their size or element checks.
    if (!json) continue;
    protocols.push_back(protocolFromPayload(Json::parse(*json)));
  }
  return protocols;
}

TEST(ProfileFromRegionTest, WritesTheLocationTagsInOrder) {
  // The payload mixes types on purpose. Numbers given as text ("10", "2") must come out as numbers
  // would, and " wg " and " Premium " must be trimmed. The fractional protocol_id 1.5 has no
  // filter tag in the expected list, while the protocol slug beside it does.
  const Json region = Json::parse(R"({
      "id": 10, "slug": "de-fra", "country_code": "de", "country_name": "Germany",
      "city_name": "Frankfurt", "name": "Frankfurt region", "healthy_servers_count": "2",
      "connect_filters": {"selection_mode": "smart", "region_id": "10", "server_category_slug": "p2p",
                          "protocol_id": 1.5, "protocol_slug": " wg "},
      "can_connect": true, "access": {"guest_allowed": false, "reason": "guest"},
      "groups": [{"id": "3", "slug": "premium", "name": " Premium ", "can_connect": false}],
      "categories": [{"slug": "p2p", "name": "P2P"}, {"id": 8, "name": "Streaming"}]})");
  // The second protocol has the lower sort_order, 1 against 2, so ovpn must become the default
  // although wg is listed first. The inactive "gaming" category must leave no tag on the region.
  const std::vector<Json> servers = {Json::parse(R"({"id": 1, "can_connect": true,
      "protocols": [{"id": 1, "slug": "wg", "name": "WireGuard", "protocol_type": "WireGuard",
                     "category": "fast", "sort_order": 2},
                    {"id": 2, "slug": "ovpn", "protocol_type": "openvpn", "sort_order": 1}],
      "categories": [{"slug": "gaming", "name": "Gaming", "is_active": false}]})")};

  Json listed = region;
  listed["servers"] = servers;
  // The recommendation names the region by slug; this match is what brings in the
  // "backend-recommended" tag.
  const Json summary = {{"regions", Json::array({listed})},
                        {"connection_recommendation", {{"region_slug", "de-fra"}}}};
  const std::vector<VpnProfile> profiles = profilesFromSummary(summary);
  ASSERT_FALSE(profiles.empty());
  // A region's own profile comes before those of its servers, so the first entry is the region.
  // The assertion above ends the test on an empty list, before front() could be called on it.
  const VpnProfile &profile = profiles.front();
  EXPECT_EQ(profile.id, "backend-region-de-fra");
  // city_name wins over name, which here is "Frankfurt region".
  EXPECT_EQ(profile.name, "Frankfurt");
  EXPECT_EQ(profile.city, "Frankfurt");
  EXPECT_EQ(profile.country, "DE");
  // Despite its name, the field holds the upper-case country code.
  EXPECT_EQ(profile.flagEmoji, "DE");
  EXPECT_EQ(profile.protocol, VpnProtocol::openVpn);
  EXPECT_EQ(profile.rawConfig, "");
  EXPECT_TRUE(profile.dnsServers.empty());
  EXPECT_EQ(profile.dnsPolicyName, std::nullopt);

  // Works on a copy, because the option tags erased here are still needed in the profile when they
  // are decoded further down.
  std::vector<std::string> tags = profile.tags.toVector();
  std::erase_if(tags, [](const std::string &tag) {
    return tag.starts_with("backend-available-protocol-option:");
  });
  // Tags can share a key when their values differ: "backend-can-connect:true" comes from the
  // region, while the later "false" comes from its group. The region name tag takes country_name
  // before name. The server count, 1, comes from the server list, as the payload states no count.
  // The category without a slug still adds its name, and ovpn has no name, so there is no default
  // protocol name tag.
  EXPECT_THAT(
      tags,
      ElementsAre(
          "backend", "backend-location-kind:region", "backend-selection:auto",
          "backend-recommended", "backend-filter-selection-mode:smart",
          "backend-filter-region-id:10", "backend-filter-server-category-slug:p2p",
          "backend-filter-protocol-slug:wg", "backend-region-id:10", "backend-region-slug:de-fra",
          "backend-region-name:Germany", "backend-country-name:Germany",
          "backend-region-city:Frankfurt", "backend-region-label:Frankfurt, DE",
          "backend-location-name:Frankfurt", "backend-servers-count:1",
          "backend-healthy-servers-count:2", "backend-default-protocol-id:2",
          "backend-default-protocol-slug:ovpn", "backend-protocol-type:openvpn",
          "backend-group-name:Premium", "backend-group-slug:premium", "backend-group-id:3",
          "backend-can-connect:true", "backend-guest-allowed:false", "backend-access-reason:guest",
          "backend-can-connect:false", "backend-category-slug:p2p", "backend-category-name:P2P",
          "backend-category-name:Streaming", "backend-primary-category-slug:p2p",
          "backend-available-protocol-id:1", "backend-available-protocol-type:WireGuard",
          "backend-available-protocol-slug:wg", "backend-available-protocol-name:WireGuard",
          "backend-available-protocol-id:2", "backend-available-protocol-type:openvpn",
          "backend-available-protocol-slug:ovpn"));

  std::vector<ControlPlaneProtocol> options = decodedOptions(profile);
  ASSERT_EQ(options.size(), 2u);
  // Options follow the order of the payload and not the rank: wg comes first even though ovpn is
  // the default.
  EXPECT_EQ(options[0], protocolFromPayload(servers[0]["protocols"][0]));
  EXPECT_EQ(options[1], protocolFromPayload(servers[0]["protocols"][1]));
}

TEST(ProfileFromServerTest, WritesTheExactServerTagsInOrder) {
  // The region supplies what the server lacks. Its group slug and group name are used beside the
  // server's own group_id 12, and its reason repeats the server's, so only one reason tag may
  // result.
  const Json region = Json::parse(R"({"id": 10, "slug": "de-fra", "country_code": "de",
      "name": "Germany", "city_name": "Frankfurt", "group": {"slug": "region-pool"},
      "group_name": "Region pool", "reason": "maintenance"})");
  // Covers four category shapes: a blank name falls back to the trimmed slug "p2p", a complete one
  // is written as it is, one with is_active "false" is dropped, and one without a slug is dropped
  // too. That last rule differs from regions, where a category with only a name still gets its
  // name tag. The protocol's own can_connect of true must not appear among the profile's access
  // tags; it belongs to the option.
  const Json server = Json::parse(R"({"id": 7, "slug": "fra-7", "name": "Frankfurt 7",
      "group_id": "12", "access_policy": {"can_connect": "false", "reason": "maintenance"},
      "categories": [{"slug": " p2p ", "name": " "}, {"slug": "tv", "name": "TV"},
                     {"slug": "old", "is_active": "false"}, {"name": "No slug"}],
      "protocols": [{"id": 5, "slug": "awg", "name": "Amnezia", "protocol_type": "amneziawg",
                     "preference": {"rank": 1}, "category": "stealth",
                     "access": {"can_connect": true}}]})");
  const JsonMapList protocols = asMapList(server["protocols"]);

  // The last argument marks the profile as listed only under its categories and gives the
  // "backend-category-only" tag. Callers that leave it out get no such mark.
  const VpnProfile profile = profileFromServer(server, region, protocols, true);
  EXPECT_EQ(profile.id, "backend-server-fra-7");
  EXPECT_EQ(profile.name, "Frankfurt 7");
  EXPECT_EQ(profile.city, "Frankfurt");
  EXPECT_EQ(profile.country, "DE");
  // The type "amneziawg" maps to the WireGuard protocol, while the tags keep the original type
  // text.
  EXPECT_EQ(profile.protocol, VpnProtocol::wireGuard);

  std::vector<std::string> tags = profile.tags.toVector();
  std::erase_if(tags, [](const std::string &tag) {
    return tag.starts_with("backend-available-protocol-option:");
  });
  EXPECT_THAT(
      tags,
      ElementsAre(
          "backend", "backend-location-kind:server", "backend-category-only",
          "backend-selection:manual", "backend-server-id:7", "backend-server-slug:fra-7",
          "backend-server-name:Frankfurt 7", "backend-region-id:10", "backend-region-slug:de-fra",
          "backend-region-name:Germany", "backend-country-name:Germany",
          "backend-region-city:Frankfurt", "backend-region-label:Frankfurt, DE",
          "backend-default-protocol-id:5", "backend-default-protocol-slug:awg",
          "backend-protocol-id:5", "backend-protocol-slug:awg", "backend-protocol-type:amneziawg",
          "backend-default-protocol-name:Amnezia", "backend-default-protocol-category:stealth",
          "backend-group-name:Region pool", "backend-group-slug:region-pool", "backend-group-id:12",
          "backend-can-connect:false", "backend-access-reason:maintenance",
          "backend-category-slug:p2p", "backend-category-name:p2p", "backend-category-slug:tv",
          "backend-category-name:TV", "backend-primary-category-slug:p2p",
          "backend-available-protocol-id:5", "backend-available-protocol-type:amneziawg",
          "backend-available-protocol-slug:awg", "backend-available-protocol-name:Amnezia"));
  // The option sits just before the protocol's id tag.
  auto idTag =
      std::find(profile.tags.begin(), profile.tags.end(), "backend-available-protocol-id:5");
  // Stepping back from the first element would be undefined, so the test stops here in that case.
  // If the id tag were absent, the search would give the end, and the step back would land on the
  // last tag, which is not an option in the expected order.
  ASSERT_NE(idTag, profile.tags.begin());
  EXPECT_TRUE(std::prev(idTag)->starts_with("backend-available-protocol-option:"));
  EXPECT_THAT(decodedOptions(profile), ElementsAre(protocolFromPayload(protocols[0])));
}

TEST(ProfileIdsTest, FallBackFromSlugToIdToNameSlug) {
  struct Case {
    const char *server;
    const char *expectedId;
    const char *expectedName;
  };
  // A blank slug counts as missing, so " " with id "4" gives "backend-server-4". With neither slug
  // nor id the name is slugged: "Zürich 1" becomes "z-rich-1". A name with no ASCII letters or
  // digits leaves nothing to use, so the id ends in the fixed word "server" while the display name
  // stays as written.
  const Case cases[] = {
      {R"({"slug": "fra-1", "id": 4, "name": "A"})", "backend-server-fra-1", "A"},
      {R"({"slug": " ", "id": "4"})", "backend-server-4", "Corvane server"},
      {R"({"name": "Zürich 1"})", "backend-server-z-rich-1", "Zürich 1"},
      {R"({"name": "東京"})", "backend-server-server", "東京"},
      {R"({})", "backend-server-server", "Corvane server"},
  };
  const Json protocolList = Json::parse(R"([{"id": 1}])");
  const JsonMapList protocols = asMapList(protocolList);
  for (const Case &c : cases) {
    VpnProfile profile = profileFromServer(Json::parse(c.server), Json::object(), protocols);
    EXPECT_EQ(profile.id, c.expectedId) << c.server;
    EXPECT_EQ(profile.name, c.expectedName) << c.server;
  }

  struct RegionCase {
    const char *region;
    const char *expectedId;
    const char *expectedName;
  };
  // A region's display name is taken from city_name, then name, then slug, then id, then a fixed
  // default, so {"id": "9"} is shown as "9". Its id prefers slug, then id, then a slug of the
  // name. The empty region gets "corvane-location", the slug of its default name, whereas "東京"
  // slugs to nothing and gets the fixed word "region".
  const RegionCase regionCases[] = {
      {R"({"slug": "de", "id": 3, "city_name": "Berlin"})", "backend-region-de", "Berlin"},
      {R"({"id": 3, "name": "Zürich 1"})", "backend-region-3", "Zürich 1"},
      {R"({"city_name": "São Paulo"})", "backend-region-s-o-paulo", "São Paulo"},
      {R"({"name": "Zürich 1"})", "backend-region-z-rich-1", "Zürich 1"},
      {R"({"slug": "x"})", "backend-region-x", "x"},
      {R"({"id": "9"})", "backend-region-9", "9"},
      {R"({"name": "東京"})", "backend-region-region", "東京"},
      {R"({})", "backend-region-corvane-location", "Corvane location"},
  };
  for (const RegionCase &c : regionCases) {
    const std::vector<VpnProfile> profiles =
        profilesFromSummary(Json{{"regions", Json::array({Json::parse(c.region)})}});
    // A region without servers is still listed. The size check also guards the front() call below.
    ASSERT_EQ(profiles.size(), 1u) << c.region;
    const VpnProfile &profile = profiles.front();
    EXPECT_EQ(profile.id, c.expectedId) << c.region;
    EXPECT_EQ(profile.name, c.expectedName) << c.region;
  }
}

TEST(StableSlugTest, KeepsOnlyLowerCaseLettersAndDigitsJoinedByDashes) {
  struct Case {
    const char *text;
    std::optional<std::string> expected;
  };
  // A run of other characters becomes a single dash, and none is kept at either end: "  New
  // York--2 " gives "new-york-2". The "ü" takes several bytes in UTF-8 but still gives one dash.
  // When nothing remains the result is nullopt rather than an empty string, which lets a caller
  // fall back to another source.
  const Case cases[] = {
      {"Zürich 1", "z-rich-1"}, {"  New   York--2 ", "new-york-2"},
      {"--A b--", "a-b"},       {"東京", std::nullopt},
      {"", std::nullopt},       {" - ", std::nullopt},
      {"ALLCAPS", "allcaps"},   {"a_b.c", "a-b-c"},
  };
  for (const Case &c : cases) EXPECT_EQ(stableSlug(c.text), c.expected) << c.text;
}

TEST(CountryAndLabelTest, ComeFromTheRegionsCountryCodeAndCity) {
  struct Case {
    const char *region;
    const char *country;
    const char *flag;
    const char *city;
    std::optional<std::string> label;
  };
  // Without a country code the country falls back to "Corvane" and the flag stays empty. The label
  // adds the code only to a real city_name: "Berlin, DE", but plain "Germany" when only the
  // region's name is known. With an empty region the city falls back to the server's name, and
  // there is no label at all.
  const Case cases[] = {
      {R"({"city_name": "Berlin", "country_code": "de"})", "DE", "DE", "Berlin", "Berlin, DE"},
      {R"({"city_name": "Berlin"})", "Corvane", "", "Berlin", "Berlin"},
      {R"({"name": "Germany", "country_code": " de "})", "DE", "DE", "Germany", "Germany"},
      {R"({})", "Corvane", "", "Server name", std::nullopt},
  };
  const Json protocolList = Json::parse(R"([{"id": 1}])");
  const JsonMapList protocols = asMapList(protocolList);
  for (const Case &c : cases) {
    const Json region = Json::parse(c.region);
    VpnProfile profile = profileFromServer(Json{{"name", "Server name"}}, region, protocols);
    EXPECT_EQ(profile.country, c.country) << c.region;
    EXPECT_EQ(profile.flagEmoji, c.flag) << c.region;
    EXPECT_EQ(profile.city, c.city) << c.region;
    // The label function receives the country code already in upper case; an empty string stands
    // for a missing code.
    EXPECT_EQ(regionLabel(region, toUpperAscii(readString(region, "country_code").value_or(""))),
              c.label)
        << c.region;
  }
}

TEST(PreferredProtocolTest, TakesTheLowestRankAndTheEarliestOfEquals) {
  struct Case {
    const char *protocols;
    int expectedId;
  };
  // A preference rank beats sort_order within the same protocol: in the third case the first
  // protocol counts as 9 and not 1, so the second wins with 8. Text "4" equals the number 4, and
  // the tie goes to the earlier entry. A preference that is not an object is ignored, and a
  // protocol without a rank loses to -1.
  const Case cases[] = {
      {R"([{"id": 1}, {"id": 2}])", 1},
      {R"([{"id": 1, "sort_order": 5}, {"id": 2, "preference": {"rank": 3}}])", 2},
      {R"([{"id": 1, "preference": {"rank": 9}, "sort_order": 1}, {"id": 2, "sort_order": 8}])", 2},
      {R"([{"id": 1, "sort_order": "4"}, {"id": 2, "sort_order": 4}])", 1},
      {R"([{"id": 1, "sort_order": 4.0}, {"id": 2, "sort_order": 10000}])", 1},
      {R"([{"id": 1, "preference": "high"}, {"id": 2, "sort_order": -1}])", 2},
  };
  for (const Case &c : cases) {
    const Json protocols = Json::parse(c.protocols);
    EXPECT_EQ(preferredProtocolPayload(asMapList(protocols))["id"], c.expectedId) << c.protocols;
  }
}

TEST(GroupOfServerTest, PrefersTheGroupObjectThenFlatKeys) {
  struct Case {
    const char *server;
    const char *region;
    std::optional<std::string> name;
    std::optional<std::string> slug;
    std::optional<int64_t> id;
  };
  // Name, slug and id are resolved one by one, so they may come from different places. In the
  // third case the slug is from the region's group object, the id from its flat group_id, and the
  // name from country_name, because the group has none. A group that is plain text, such as "x",
  // is passed over in favour of the flat keys, and group_name comes before the region's name.
  const Case cases[] = {
      {R"({"location_group": {"name": "L", "slug": "l", "id": 1}, "group_name": "flat"})", "{}",
       "L", "l", 1},
      {R"({"group": "x", "group_name": "Flat", "group_slug": "flat", "group_id": "2"})", "{}",
       "Flat", "flat", 2},
      {R"({})", R"({"group": {"slug": "rg"}, "group_id": 3, "country_name": "Germany"})", "Germany",
       "rg", 3},
      {R"({})", R"({"group_name": "Regional", "name": "Frankfurt"})", "Regional", std::nullopt,
       std::nullopt},
      {R"({})", R"({"name": "Frankfurt"})", "Frankfurt", std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    const Json server = Json::parse(c.server);
    const Json region = Json::parse(c.region);
    EXPECT_EQ(groupName(server, region), c.name) << c.server << c.region;
    EXPECT_EQ(groupSlug(server, region), c.slug) << c.server << c.region;
    EXPECT_EQ(groupId(server, region), c.id) << c.server << c.region;
  }
}

TEST(AccessTagsTest, ReadsEachSourceAndItsNestedPoliciesOnce) {
  // The nested objects repeat values on purpose. The inner "1" adds nothing to the server's true,
  // and the second reason "ok" is dropped, but guest_allowed 0 is new and becomes "false".
  // Duplicates are judged by key and value, so the region's refusal still adds
  // "backend-can-connect:false" next to the server's "true".
  const Json server = Json::parse(
      R"({"can_connect": true, "access": {"can_connect": "1", "reason": "ok"},
          "access_policy": {"guest_allowed": 0, "reason": "ok"}})");
  const Json region = Json::parse(R"({"can_connect": "no", "access": {"can_connect": false}})");
  // Sources are read in the order given, so the server's tags come before the region's.
  EXPECT_THAT(accessTags({&server, &region}),
              ElementsAre("backend-can-connect:true", "backend-access-reason:ok",
                          "backend-guest-allowed:false", "backend-can-connect:false"));
}

TEST(AvailableProtocolTagsTest, WritesEachKeyOnceOverTheList) {
  // The id "1" equals 1, and the type "wireguard" equals "WireGuard" when case is ignored; the
  // first spelling is the one kept. A later protocol adds only what is new, so the second
  // contributes just "wg-2" and the third just "vless".
  const Json protocols = Json::parse(R"([
      {"id": 1, "slug": "wg", "name": "WireGuard", "protocol_type": "WireGuard"},
      {"id": "1", "slug": "wg-2", "protocol_type": "wireguard", "name": "WireGuard"},
      {"slug": "wg", "protocol_type": "vless"},
      {"name": "Nameless identity"}])");
  std::vector<std::string> tags = availableProtocolTags(asMapList(protocols));
  std::erase_if(tags, [](const std::string &tag) {
    return tag.starts_with("backend-available-protocol-option:");
  });
  EXPECT_THAT(
      tags,
      ElementsAre("backend-available-protocol-id:1", "backend-available-protocol-type:WireGuard",
                  "backend-available-protocol-slug:wg", "backend-available-protocol-name:WireGuard",
                  "backend-available-protocol-slug:wg-2", "backend-available-protocol-type:vless",
                  "backend-available-protocol-name:Nameless identity"));
  // Options: id:1 once, slug:wg for the third; the last has no identity key.
  std::vector<std::string> all = availableProtocolTags(asMapList(protocols));
  // Options are deduplicated by identity and not by tag text. The second protocol shares id 1 with
  // the first and gets no option despite its new slug, while the third has no id and is known by
  // its slug, giving two in total.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string &tag) {
                            return tag.starts_with("backend-available-protocol-option:");
                          }),
            2);
}

TEST(OptionTagTest, EncodesTheKnownKeysAsCompactUrlSafeJson) {
  // The characters "?", ">" and "ü" are there because such bytes can produce "+" or "/" in
  // ordinary base64. The keys sort_order and extra are not among the encoded ones and must
  // disappear, while the id must turn from text into a number and the slug must be trimmed.
  const Json protocol = Json::parse(R"({"id": "3", "slug": " wg? ", "name": "Wire>Guard ü",
      "protocol_type": "WireGuard", "config_format": "wireguard", "category": "fast",
      "description": "Good", "sort_order": 4, "access": {"can_connect": false, "reason": "plan"},
      "extra": {"x": 1}})");
  const std::string value = availableProtocolOptionTag(protocol);
  EXPECT_EQ(value.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(value.size() % 4, 0u);
  std::optional<std::string> decoded = decodeBase64Url(value);
  ASSERT_TRUE(decoded);
  // The comparison is on raw text, so it fixes the key order and the absence of spaces as well as
  // the values.
  EXPECT_EQ(*decoded, R"({"id":3,"slug":"wg?","name":"Wire>Guard ü","protocol_type":"WireGuard",)"
                      R"("config_format":"wireguard","category":"fast","description":"Good",)"
                      R"("access":{"can_connect":false,"reason":"plan"}})");
  // The protocol read back from the option equals the one read from the payload even though
  // sort_order was dropped, so the rank plays no part in this equality.
  EXPECT_EQ(protocolFromPayload(Json::parse(*decoded)), protocolFromPayload(protocol));

  // An empty access object is left out, and so are blank texts.
  const Json bare = Json::parse(R"({"slug": "x", "name": "  ", "access": {}})");
  EXPECT_EQ(decodeBase64Url(availableProtocolOptionTag(bare)), R"({"slug":"x"})");
}

TEST(ProfilesFromSummaryTest, OptionsOfRepeatedProtocolsFollowEachServersOwnProtocol) {
  // The same protocol id on every server, differing only in access, text or type.
  const Json summary = Json::parse(R"({"servers": [
      {"id": 1, "protocols": [{"id": 5, "slug": "wg", "access": {"can_connect": true}}]},
      {"id": 2, "protocols": [{"id": 5, "slug": "wg", "access": {"can_connect": false}}]},
      {"id": 3, "protocols": [{"id": 5, "slug": "wg", "access": {"can_connect": true}}]},
      {"id": 4, "protocols": [{"id": 5, "slug": "wg "}]},
      {"id": 5, "protocols": [{"id": 5, "slug": "wg", "description": "Fast"}]},
      {"id": 6, "protocols": [{"id": "5", "slug": "wg", "protocol_type": 7}]}]})");
  const std::vector<VpnProfile> profiles = profilesFromSummary(summary);
  ASSERT_EQ(profiles.size(), 6u);
  for (size_t i = 0; i < profiles.size(); ++i) {
    const Json &protocol = summary["servers"][i]["protocols"][0];
    // Compares in step with the payload, which works because all six servers are listed in their
    // original order.
    EXPECT_THAT(decodedOptions(profiles[i]), ElementsAre(protocolFromPayload(protocol))) << i;
    // Mapping the server on its own gives the very same tags.
    const VpnProfile alone = profileFromServer(summary["servers"][i], Json::object(),
                                               asMapList(summary["servers"][i]["protocols"]));
    EXPECT_EQ(profiles[i].tags, alone.tags) << i;
  }
}

TEST(ProfilesFromSummaryTest, ChoosesTheRegionsFormOnlyWithRegions) {
  // Server 2 has no protocols and is left out. The fourth entry has a null slug, so it falls back
  // to id 1 and is dropped as a duplicate of the first.
  const char *servers = R"("servers": [
      {"id": 1, "protocols": [{"id": 1}], "region": {"id": 5}},
      {"id": 2, "protocols": []},
      {"id": 3, "protocols": [{"id": 1}], "region_id": 5},
      {"id": 1, "slug": null, "protocols": [{"id": 2}]}])";
  EXPECT_THAT(ids(("{" + std::string(servers) + "}").c_str()),
              ElementsAre("backend-server-1", "backend-server-3"));
  // An empty region list is treated like a missing one.
  EXPECT_THAT(ids(("{\"regions\": [], " + std::string(servers) + "}").c_str()),
              ElementsAre("backend-server-1", "backend-server-3"));
  // The same holds when regions is text instead of a list, here inside a "data" wrapper.
  EXPECT_THAT(ids(("{\"data\": {\"regions\": \"de\", " + std::string(servers) + "}}").c_str()),
              ElementsAre("backend-server-1", "backend-server-3"));
  // With a real region, servers attach to it through either region.id or region_id, both 5 here,
  // and follow its own entry.
  EXPECT_THAT(ids(("{\"regions\": [{\"id\": 5}], " + std::string(servers) + "}").c_str()),
              ElementsAre("backend-region-5", "backend-server-1", "backend-server-3"));
}

TEST(ProfilesFromRegionsTest, ListsEachRegionFollowedByItsServers) {
  struct Case {
    const char *name;
    const char *summary;
    std::vector<std::string> ids;
  };
  // A healthy count of zero or less, as number or text, hides a region with its servers; an
  // unreadable count ("many") or none keeps it. Recommended regions move to the front, keep their
  // relative order, and match country codes without regard to case, so regions 1 and 2 both lead.
  // A repeated region is dropped with its servers 2 and 3. Server 1 under "fr" was already listed
  // and is dropped, but "fr" still counts as having two servers, so server 4 is shown. Slug "7"
  // and id 7 give the same profile id.
  const Case cases[] = {
      {"RegionThenServers",
       R"({"regions": [{"slug": "de", "servers": [{"id": 1, "protocols": [{"id": 1}]},
                                                 {"id": 2, "protocols": []},
                                                 {"id": 3, "protocols": [{"id": 1}]}]},
                       {"slug": "fr"}]})",
       {"backend-region-de", "backend-server-1", "backend-server-3", "backend-region-fr"}},
      {"UnhealthyRegionsLeftOut",
       R"({"regions": [{"slug": "a", "healthy_servers_count": 0,
                        "servers": [{"id": 1, "protocols": [{"id": 1}]}]},
                       {"slug": "b", "healthy_servers_count": "0"},
                       {"slug": "c", "healthy_servers_count": -1},
                       {"slug": "d", "healthy_servers_count": "many"},
                       {"slug": "e"}]})",
       {"backend-region-d", "backend-region-e"}},
      {"RecommendedFirstEvenWhenLast",
       R"({"regions": [{"slug": "a"}, {"slug": "b", "servers": [{"id": 2, "protocols": [{"id": 1}]},
                                                               {"id": 3, "protocols": [{"id": 1}]}]},
                       {"slug": "c"}, {"slug": "d", "country_code": "DE"}],
           "connection_recommendation": {"region": {"slug": "d"}}})",
       {"backend-region-d", "backend-region-a", "backend-region-b", "backend-server-2",
        "backend-server-3", "backend-region-c"}},
      {"SeveralRecommendedByCountry",
       R"({"regions": [{"slug": "a", "country_code": "FR"}, {"id": 1, "country_code": "de"},
                       {"slug": "c", "country_code": "FR"}, {"id": 2, "country_code": "DE"}],
           "connection_recommendation": {"country_code": "de"}})",
       {"backend-region-1", "backend-region-2", "backend-region-a", "backend-region-c"}},
      {"DuplicateRegionDroppedWithItsServers",
       R"({"regions": [{"slug": "de", "servers": [{"id": 1, "protocols": [{"id": 1}]},
                                                 {"id": 9, "protocols": [{"id": 1}]}]},
                       {"slug": "de", "servers": [{"id": 2, "protocols": [{"id": 1}]},
                                                 {"id": 3, "protocols": [{"id": 1}]}]},
                       {"slug": "fr", "servers": [{"id": 1, "protocols": [{"id": 1}]},
                                                 {"id": 4, "protocols": [{"id": 1}]}]}]})",
       {"backend-region-de", "backend-server-1", "backend-server-9", "backend-region-fr",
        "backend-server-4"}},
      {"ServerIdsDeduplicatedWithinARegion",
       R"({"regions": [{"id": 7, "servers": [{"slug": "7", "protocols": [{"id": 1}]},
                                            {"id": 7, "protocols": [{"id": 1}]}]}]})",
       {"backend-region-7", "backend-server-7"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ids(c.summary), c.ids) << c.name;
  }
}

TEST(ProfilesFromRegionsTest, ShowsTheServerOfASingleServerRegionOnlyUnderItsCategories) {
  struct Case {
    const char *name;
    const char *servers;
    std::vector<std::string> ids;
    bool categoryOnly;
  };
  // The region entry already stands for its only server, so that server gets an entry of its own
  // only when it has an active category with a slug, and is then marked as category-only. With two
  // servers both are listed without the mark, even though neither has a category.
  const Case cases[] = {
      {"NoCategory", R"([{"id": 1, "protocols": [{"id": 1}]}])", {"backend-region-r"}, false},
      {"InactiveCategory",
       R"([{"id": 1, "protocols": [{"id": 1}], "categories": [{"slug": "tv", "is_active": false}]}])",
       {"backend-region-r"},
       false},
      {"CategoryWithoutSlug",
       R"([{"id": 1, "protocols": [{"id": 1}], "categories": [{"name": "TV"}]}])",
       {"backend-region-r"},
       false},
      {"ActiveCategory",
       R"([{"id": 1, "protocols": [{"id": 1}], "categories": [{"slug": "tv"}]}])",
       {"backend-region-r", "backend-server-1"},
       true},
      {"CategoriesWrappedInData",
       R"([{"id": 1, "protocols": {"data": [{"id": 1}]},
            "categories": {"data": [{"slug": "tv"}]}}])",
       {"backend-region-r", "backend-server-1"},
       true},
      {"TwoServers",
       R"([{"id": 1, "protocols": [{"id": 1}]}, {"id": 2, "protocols": [{"id": 1}]}])",
       {"backend-region-r", "backend-server-1", "backend-server-2"},
       false},
      // One server without protocols still makes the region a single-server one.
      {"OnlyServerHasNoProtocols",
       R"([{"id": 1, "categories": [{"slug": "tv"}]}])",
       {"backend-region-r"},
       false},
  };
  for (const Case &c : cases) {
    const Json summary =
        Json::parse(std::string(R"({"regions": [{"slug": "r", "servers": )") + c.servers + "}]}");
    std::vector<VpnProfile> profiles = profilesFromSummary(summary);
    EXPECT_EQ(ids(profiles), c.ids) << c.name;
    // Starts at 1 because entry 0 is the region, which must never carry the mark.
    for (size_t i = 1; i < profiles.size(); ++i) {
      EXPECT_EQ(hasTag(profiles[i], "backend-category-only"), c.categoryOnly) << c.name;
    }
    EXPECT_FALSE(hasTag(profiles[0], "backend-category-only")) << c.name;
  }
}

TEST(ProfilesFromRegionsTest, ResolvesServersAndProtocolsFromThePayload) {
  // Links servers in different ways: server 11 through region.id, server 12 through region_id, and
  // server 21 both through its region and through the bare {"id": 21} in the region's own list.
  // Server 12 has only protocol_ids, which must be looked up in the top-level protocol list.
  const Json summary = Json::parse(R"({"data": {
      "protocols": [{"id": 1, "slug": "wg", "protocol_type": "wireguard", "sort_order": 2},
                    {"id": 2, "slug": "ovpn", "protocol_type": "openvpn", "sort_order": 1}],
      "servers": [{"id": 11, "name": "Berlin 1", "region": {"id": 1},
                   "protocols": [{"id": 1, "slug": "wg", "protocol_type": "wireguard"}]},
                  {"id": 12, "name": "Berlin 2", "region_id": 1, "protocol_ids": [2]},
                  {"id": 21, "name": "Paris 1", "region": {"id": 2},
                   "protocols": [{"id": 2, "protocol_type": "openvpn"}]}],
      "regions": [{"id": 1, "country_code": "de", "city_name": "Berlin"},
                  {"id": 2, "country_code": "fr", "city_name": "Paris", "servers": [{"id": 21}]}]}})");
  std::vector<VpnProfile> profiles = profilesFromSummary(summary);
  // Server 12 names its protocol only by id, so it is not listed on its own; Paris
  // has one server without categories.
  ASSERT_THAT(ids(profiles),
              ElementsAre("backend-region-1", "backend-server-11", "backend-region-2"));
  // Berlin's region protocols: wg from server 11 and ovpn (ranked first) by id.
  EXPECT_EQ(profiles[0].protocol, VpnProtocol::openVpn);
  EXPECT_TRUE(hasTag(profiles[0], "backend-available-protocol-slug:wg"));
  EXPECT_TRUE(hasTag(profiles[0], "backend-available-protocol-slug:ovpn"));
  // Server 12 is not listed, yet it counts as one of Berlin's servers.
  EXPECT_TRUE(hasTag(profiles[0], "backend-servers-count:2"));
  EXPECT_EQ(profiles[1].city, "Berlin");
  // A server follows its own protocol, so it stays WireGuard although its region defaults to
  // OpenVPN. Its city comes from the region, since it has none itself.
  EXPECT_EQ(profiles[1].protocol, VpnProtocol::wireGuard);
  // The region's own server entry holds nothing but an id, so this protocol has to come from the
  // full record elsewhere in the payload.
  EXPECT_TRUE(hasTag(profiles[2], "backend-available-protocol-id:2"));
  // The bare entry and the full record are the same server and must count once.
  EXPECT_TRUE(hasTag(profiles[2], "backend-servers-count:1"));
}

TEST(ProfilesFromSummaryTest, MapsMalformedSummariesToDefaultsWithoutThrowing) {
  // These all parse as JSON; only their shapes are wrong, with text, numbers or lists where
  // objects are expected and the reverse. The position matters, because one document is picked by
  // index after the loop.
  const char *documents[] = {
      R"(null)",
      R"([])",
      R"({"data": null})",
      R"({"regions": [1, "x", null, []], "servers": {"id": 1}})",
      R"({"regions": [{"servers": "all", "protocol_types": 5, "categories": {"slug": "x"},
                       "groups": "g", "group": [], "connect_filters": [1],
                       "healthy_servers_count": {}, "servers_count": "many"}]})",
      R"({"regions": [{"id": {"x": 1}, "slug": ["de"], "servers": [{"id": [], "protocols": {}},
                       {"id": 2, "protocols": [null, {"id": {}, "access": "none",
                        "preference": [], "sort_order": {}}]}]}],
          "protocols": "all", "servers": [null, 4]})",
      R"({"servers": [{"id": 1, "protocols": [{"name": 5, "protocol_type": ["x"]}],
                       "region": "de", "categories": [null, {"slug": {}}],
                       "group": 5, "access": [], "access_policy": "x"}]})",
      R"({"regions": [{"slug": "de"}], "connection_recommendation": "de"})",
  };
  for (const char *document : documents) {
    std::vector<VpnProfile> profiles;
    // The list is declared outside the macro so that the result can still be inspected below.
    ASSERT_NO_THROW(profiles = profilesFromSummary(Json::parse(document))) << document;
    for (const VpnProfile &profile : profiles) {
      // Whatever does get listed must keep these basics. A document that gives no profiles is
      // checked only for not throwing.
      EXPECT_FALSE(profile.id.empty()) << document;
      EXPECT_FALSE(profile.name.empty()) << document;
      EXPECT_FALSE(profile.hasConfig()) << document;
      EXPECT_TRUE(hasTag(profile, "backend")) << document;
    }
  }
  // Index 6 is the document with a single server whose texts, region and protocol type all have
  // the wrong type.
  const Json typed = Json::parse(documents[6]);
  std::vector<VpnProfile> profiles = profilesFromSummary(typed);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, "backend-server-1");
  EXPECT_EQ(profiles[0].name, "Corvane server");
  EXPECT_EQ(profiles[0].country, "Corvane");
  // With neither a region city nor a server name to use, the city becomes "Corvane" and not the
  // default display name "Corvane server".
  EXPECT_EQ(profiles[0].city, "Corvane");
  // A protocol type that cannot be read as text falls back to sing-box.
  EXPECT_EQ(profiles[0].protocol, VpnProtocol::singBox);
}

}  // namespace
}  // namespace corvane::api
