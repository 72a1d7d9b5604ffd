/*
 * Checks how a region's servers, protocols, groups and categories are put together from catalogue
 * records that repeat, refer to and contradict each other. Servers come first because the
 * protocol, group and category functions take a server list as input; here those lists are written
 * by hand, so each step is tested apart from server resolution. Several tests are tables of JSON
 * inputs that print the failing case. mergeProtocolPayload is both tested directly and used as the
 * yardstick for the protocol list. The tests share no state.
 */
#include "client/app/api/control_plane/catalog/region_resolution.h"

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

std::vector<Json> objects(const char *jsonArray) {
  std::vector<Json> result;
  for (const Json &item : Json::parse(jsonArray)) result.push_back(item);
  return result;
}

// Picks one member out of each object, in order. An object without the key keeps its place as
// null, so an unwanted entry still lengthens the list.
std::vector<Json> values(const std::vector<Json> &objects, const char *key) {
  std::vector<Json> result;
  for (const Json &object : objects) result.push_back(member(object, key));
  return result;
}

// The region's own "servers" entries are references, each looked up among the payload servers and
// merged with the one found. Plain values such as the name come from the reference, while payload
// protocols and categories replace the reference's when they hold objects.
TEST(RegionServersTest, CompletesReferencesFromPayloadServers) {
  const Json payloadServers = Json::parse(R"([
      {"id": 3, "slug": "old-three", "name": "Payload three", "load": 10,
       "protocols": [{"id": 1}], "categories": [{"slug": "p2p"}],
       "group": {"slug": "pool"}, "region": {"id": 9}},
      {"id": 3, "slug": "three", "name": "Later three", "protocols": [{"id": 2}],
       "categories": [{"slug": "streaming"}], "group": {"slug": "pool"}},
      {"slug": "by-slug", "name": "Slugged", "protocols": [{"id": 4}]}])");
  const Json region = Json::parse(R"({"servers": [
      {"id": 3, "name": "Reference three", "protocols": [], "protocol_ids": [7],
       "categories": [{"slug": "own"}], "group": {}},
      {"id": "404", "slug": "by-slug"},
      {"server_slug": " by-slug ", "load": 1},
      {"id": 77, "name": "Unknown"},
      5]})");

  // Results keep the order of the references; the bare 5 is no object and is dropped, so five
  // entries give four servers.
  const std::vector<Json> servers = regionServers(region, asMapList(payloadServers));
  ASSERT_EQ(servers.size(), 4u);

  // The later payload server with id 3 replaced the earlier one in the index.
  const Json &three = servers[0];
  EXPECT_EQ(three["name"], "Reference three");
  EXPECT_EQ(three["slug"], "three");
  EXPECT_EQ(three["protocols"], Json::parse(R"([{"id": 2}])"));
  // Once the payload server supplies protocol objects, the reference's protocol_ids [7] must go;
  // left in, it could offer protocol 7 beside protocol 2.
  EXPECT_FALSE(three.contains("protocol_ids"));
  EXPECT_EQ(three["categories"], Json::parse(R"([{"slug": "streaming"}])"));
  EXPECT_EQ(three["group"], Json::parse(R"({"slug": "pool"})"));
  // Only the replaced payload server had load 10, so its absence shows that the two with id 3 were
  // not blended.
  EXPECT_FALSE(three.contains("load"));

  // An id that matches nothing falls back to the slug, then to "server_slug".
  EXPECT_EQ(servers[1]["name"], "Slugged");
  EXPECT_EQ(servers[1]["id"], "404");
  EXPECT_EQ(servers[2]["name"], "Slugged");
  EXPECT_EQ(servers[2]["load"], 1);
  // A reference that matches no payload server is used as it is.
  EXPECT_EQ(servers[3], Json::parse(R"({"id": 77, "name": "Unknown"})"));
}

// A payload value that is empty or of the wrong kind must not push out what the reference says.
// The protocols here are 5 and "x", not objects, so protocol_ids stays; the text "p2p" is no
// category list and {} is no region.
TEST(RegionServersTest, KeepsReferenceKeysWhenThePayloadServerLacksProtocolObjects) {
  const Json payloadServers =
      Json::parse(R"([{"id": 3, "protocols": [5, "x"], "categories": "p2p", "region": {}}])");
  const Json region = Json::parse(
      R"({"servers": [{"id": 3, "protocol_ids": [7], "categories": [{"slug": "own"}],
                       "region": {"slug": "de"}}]})");
  const std::vector<Json> servers = regionServers(region, asMapList(payloadServers));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["protocol_ids"], Json::parse("[7]"));
  EXPECT_EQ(servers[0]["protocols"], Json::parse(R"([5, "x"])"));
  EXPECT_EQ(servers[0]["categories"], Json::parse(R"([{"slug": "own"}])"));
  EXPECT_EQ(servers[0]["region"], Json::parse(R"({"slug": "de"})"));
}

// A resolved server can answer for one key through get() or build the whole object through
// merged(), and both must follow the same precedence. A rule changed in one and not in the other
// fails here, with server and key in the message.
TEST(RegionServerTest, ReadsEveryMemberAsTheMergedObjectHoldsIt) {
  const Json payloadServers = Json::parse(R"([
      {"id": 1, "name": "Full", "protocols": [{"id": 1}], "protocol_ids": [9],
       "categories": [{"slug": "tv"}], "group": {"slug": "g"}, "region": {"id": 4},
       "location_group": {"slug": "l"}},
      {"id": 2, "protocols": [], "categories": "tv", "server_group": {"slug": "s"}, "load": 5},
      {"id": 3}])");
  const Json region = Json::parse(R"({"servers": [
      {"id": 1, "name": "Own", "protocols": [], "protocol_slugs": ["x"], "categories": [],
       "group": {}, "region": "", "location_group": {"slug": "own"}, "extra": true},
      {"id": 2, "protocols": [{"id": 7}], "protocol_types": ["wireguard"], "categories": null,
       "server_group": [], "load": 1},
      {"id": 3, "group": {}},
      {"id": 4, "name": "Unmatched"}]})");
  const PayloadServerIndex index(asMapList(payloadServers));
  const RegionServers servers = resolveRegionServers(region, index);
  ASSERT_EQ(servers.size(), 4u);
  const char *keys[] = {
      "id",         "name",   "protocols",    "protocol_ids",   "protocol_slugs", "protocol_types",
      "categories", "group",  "server_group", "location_group", "region",         "load",
      "extra",      "missing"};
  for (size_t i = 0; i < servers.size(); ++i) {
    const Json merged = servers[i].merged();
    for (const char *key : keys) {
      EXPECT_EQ(servers[i].get(key), member(merged, key)) << "server " << i << " key " << key;
    }
  }
  // Agreement alone would pass if both ways were wrong alike, so a few values are pinned. The
  // reference's protocol_slugs ["x"] gives way to the payload's protocol objects and reads as
  // null.
  EXPECT_EQ(servers[0].get("protocol_slugs"), Json());
  EXPECT_EQ(servers[0].get("group"), Json::parse(R"({"slug": "g"})"));
  EXPECT_EQ(servers[1].get("protocols"), Json::parse(R"([{"id": 7}])"));
}

// Without references, a region's servers are found by what each payload server says of its region,
// in nested or flat keys. The result keeps the payload's order.
TEST(RegionServersTest, WithoutReferencesTakesThePayloadServersOfTheRegion) {
  const Json payloadServers = Json::parse(R"([
      {"name": "a", "region": {"id": 1, "slug": "de"}},
      {"name": "b", "region_id": "1"},
      {"name": "c", "region": {"id": 2, "slug": "de"}},
      {"name": "d", "region": {"slug": "de"}},
      {"name": "e", "region_slug": "de"},
      {"name": "f", "region": {"slug": "fr"}},
      {"name": "g"},
      {"name": "h", "region": {"id": 1}, "region_id": 2},
      {"name": "i", "region": "de", "region_slug": "de"}])");
  struct Case {
    const char *region;
    std::vector<std::string> names;
  };
  // For region 1 "de", server c is out because its id 2 differs and the slug is not asked; for a
  // region with the slug alone, c is in. The nested id wins in h, so it belongs to region 1 and
  // not to region 2. An empty servers list counts as no references.
  const Case cases[] = {
      // Ids decide when both sides have one; the slug only for servers without an id.
      {R"({"id": 1, "slug": "de"})", {"a", "b", "d", "e", "h", "i"}},
      {R"({"id": 2})", {"c"}},
      {R"({"slug": "de"})", {"a", "c", "d", "e", "i"}},
      {R"({"id": 3, "slug": "fr"})", {"f"}},
      {R"({"servers": [], "slug": "fr"})", {"f"}},
      {R"({"name": "No keys"})", {}},
  };
  const JsonMapList servers = asMapList(payloadServers);
  for (const Case &c : cases) {
    const Json region = Json::parse(c.region);
    std::vector<std::string> names;
    for (const Json &server : regionServers(region, servers)) names.push_back(server["name"]);
    EXPECT_EQ(names, c.names) << c.region;

    // The index agrees with matching server by server.
    std::vector<std::string> matched;
    for (const Json &server : servers) {
      if (serverMatchesRegion(server, region)) matched.push_back(server["name"]);
    }
    EXPECT_EQ(matched, c.names) << c.region;
  }
}

TEST(AvailableProtocolsTest, MergesAccessOfTheSameProtocolAcrossServers) {
  const std::vector<Json> servers = objects(R"([
      {"protocols": [{"id": 5, "name": "WG", "access": {"can_connect": false, "reason": "plan"}}]},
      {"protocols": [{"id": 5, "slug": "wg", "access": {"can_connect": true}}]}])");
  const std::vector<Json> protocols =
      availableProtocolsForRegion(Json::object(), JsonMapList{}, mapListOf(servers));
  ASSERT_EQ(protocols.size(), 1u);
  EXPECT_EQ(protocols[0]["name"], "WG");
  EXPECT_EQ(protocols[0]["slug"], "wg");
  EXPECT_EQ(protocols[0]["access"]["can_connect"], true);
  // Once access is allowed, the reason "plan" no longer applies; the key stays and holds null
  // rather than being removed.
  EXPECT_TRUE(protocols[0]["access"].contains("reason"));
  EXPECT_TRUE(protocols[0]["access"]["reason"].is_null());
}

// However repeats are handled inside, the list must equal a plain left-to-right merge of the
// offers, which is computed below as the yardstick.
TEST(AvailableProtocolsTest, RepeatedOffersMergeAsIfEachWereMergedInTurn) {
  // Offers repeat at once and also after a different one: in a, b, a, b, b the second a has to
  // turn note back from "b" to "a". The last sequence has no ids, so its offers are joined by
  // slug.
  const char *sequences[] = {
      R"([{"id": 5}, {"id": 5, "access": {"can_connect": "1", "reason": "x"}},
          {"id": 5, "access": {"can_connect": "1", "reason": "x"}},
          {"id": 5, "access": {"can_connect": "1", "reason": "x"}}])",
      R"([{"id": 5, "access": {"can_connect": false, "note": "a"}},
          {"id": 5, "access": {"note": "b", "reason": "plan"}},
          {"id": 5, "access": {"can_connect": false, "note": "a"}},
          {"id": 5, "access": {"note": "b", "reason": "plan"}},
          {"id": 5, "access": {"note": "b", "reason": "plan"}}])",
      R"([{"id": 5, "name": "A"}, {"id": 5, "slug": "s"}, {"id": 5, "slug": "s"},
          {"id": 5, "name": "A", "extra": 1}])",
      // The same offer again: a merge with itself can still rewrite its access.
      R"([{"id": 5, "access": {"can_connect": "1", "reason": "x"}},
          {"id": 5, "access": {"can_connect": "1", "reason": "x"}}])",
      R"([{"id": 5, "access": {"guest_allowed": true}}, {"id": 5, "access": {"guest_allowed": true}}])",
      R"([{"id": 5, "access": {"can_connect": true, "reason": "x"}},
          {"id": 5, "access": {"can_connect": true, "reason": "x"}}])",
      R"([{"id": 5, "access": {"can_connect": false, "reason": "plan"}},
          {"id": 5, "access": {"can_connect": false, "reason": "plan"}},
          {"id": 5, "access": {"can_connect": true}}])",
      R"([{"slug": "wg", "access": {"can_connect": false}}, {"slug": "wg", "access": {"can_connect": true}},
          {"slug": "wg", "access": {"can_connect": false}}])",
  };
  for (const char *sequence : sequences) {
    const Json offers = Json::parse(sequence);
    std::vector<Json> servers;
    for (const Json &offer : offers) servers.push_back({{"protocols", {offer}}});
    Json expected = offers[0];
    for (size_t i = 1; i < offers.size(); ++i) expected = mergeProtocolPayload(expected, offers[i]);

    const std::vector<Json> protocols =
        availableProtocolsForRegion(Json::object(), JsonMapList{}, mapListOf(servers));
    ASSERT_EQ(protocols.size(), 1u) << sequence;
    // Comparing the text also compares the order of members, so adding the same keys in another
    // order fails.
    EXPECT_EQ(protocols[0].dump(), expected.dump()) << sequence;
  }
}

// Servers may name protocols by id, slug or type instead of carrying objects. A name not found in
// the payload becomes an entry with just that key, and a protocol reached by several routes is
// listed once, at its first place.
TEST(AvailableProtocolsTest, ResolvesIdsSlugsAndTypesAgainstThePayload) {
  const Json payloadProtocols = Json::parse(R"([
      {"id": 7, "slug": "wg", "protocol_type": "WireGuard", "name": "First seven"},
      {"id": 7, "slug": "wg7", "protocol_type": "wireguard", "name": "Seven"},
      {"id": 9, "slug": "ovpn", "protocol_type": "openvpn"},
      {"name": "No identity"}])");
  // Unusable names are dropped without spoiling the rest: "x" and 7.5 are no whole numbers, "" is
  // blank, and a protocol object with a name alone has nothing to identify it. The single text
  // "WIREGUARD" is read like a list of one.
  const std::vector<Json> servers = objects(R"([
      {"protocol_ids": ["7", 8, "x", 7.5]},
      {"protocol_slugs": ["ovpn", " trojan-x ", ""], "protocols": [{"name": "no key"}]},
      {"protocol_types": "WIREGUARD"},
      {"protocol_types": ["vless"]}])");
  const Json region = Json::parse(R"({"protocol_types": ["openvpn", "hysteria2"]})");

  const std::vector<Json> protocols =
      availableProtocolsForRegion(region, asMapList(payloadProtocols), mapListOf(servers));
  // 7 and 8 by id, ovpn (its id 9) and trojan-x by slug; the WIREGUARD type finds
  // the first payload protocol of that type, already listed as id 7; openvpn is 9
  // again; vless and hysteria2 are not in the payload.
  EXPECT_EQ(values(protocols, "id"), (std::vector<Json>{7, 8, 9, nullptr, nullptr, nullptr}));
  EXPECT_EQ(values(protocols, "name"),
            (std::vector<Json>{"Seven", nullptr, nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(values(protocols, "slug"),
            (std::vector<Json>{"wg7", nullptr, "ovpn", "trojan-x", nullptr, nullptr}));
  EXPECT_EQ(values(protocols, "protocol_type"),
            (std::vector<Json>{"wireguard", nullptr, "openvpn", nullptr, "vless", "hysteria2"}));
}

// Later values override earlier ones key by key, except that permission from either side wins.
// Flags are read leniently: "1" allows, "false" and 0 refuse, and the result holds real booleans.
TEST(MergeProtocolAccessTest, AllowsWhenAnySourceAllows) {
  struct Case {
    const char *first;
    const char *second;
    const char *expected;
  };
  // Where guest_allowed is true, that permission clears the reason even though can_connect ends up
  // false, so the two flags are not folded into one. "maybe" reads as neither yes nor no and is
  // left as written, with no reason key added.
  const Case cases[] = {
      {R"({})", R"({"can_connect": false})", R"({"can_connect": false})"},
      {R"({"reason": "x"})", R"({})", R"({"reason": "x"})"},
      {R"({"can_connect": false, "reason": "plan"})", R"({"can_connect": "1"})",
       R"({"can_connect": true, "reason": null})"},
      {R"({"can_connect": "false", "reason": "plan"})", R"({"can_connect": 0, "reason": "geo"})",
       R"({"can_connect": false, "reason": "geo"})"},
      {R"({"guest_allowed": true, "reason": "plan"})", R"({"can_connect": false})",
       R"({"guest_allowed": true, "reason": null, "can_connect": false})"},
      {R"({"note": "a", "can_connect": "maybe"})", R"({"note": "b"})",
       R"({"note": "b", "can_connect": "maybe"})"},
  };
  for (const Case &c : cases) {
    Json merged = mergeProtocolAccessPayload(Json::parse(c.first), Json::parse(c.second));
    EXPECT_EQ(merged, Json::parse(c.expected)) << c.first << " + " << c.second;
  }
}

// Apart from access, the entry already listed has priority: "Old" stays, and the slug is appended
// because the entry lacked it. Access follows its own rule and gains a null reason from the guest
// permission.
TEST(MergeProtocolPayloadTest, AddsOnlyMissingKeysAndMergesAccess) {
  const Json entry = Json::parse(R"({"id": 5, "name": "Old", "access": {"can_connect": false}})");
  const Json addition =
      Json::parse(R"({"id": 5, "name": "New", "slug": "wg", "access": {"guest_allowed": true}})");
  EXPECT_EQ(mergeProtocolPayload(entry, addition), Json::parse(R"({"id": 5, "name": "Old", "access":
                {"can_connect": false, "guest_allowed": true, "reason": null}, "slug": "wg"})"));
  // No access on either side leaves the entry's (non-object) value alone.
  EXPECT_EQ(mergeProtocolPayload(Json::parse(R"({"id": 5, "access": "open"})"),
                                 Json::parse(R"({"id": 5})")),
            Json::parse(R"({"id": 5, "access": "open"})"));
}

TEST(ListReadersTest, ReadListsAndSingleValues) {
  struct IntCase {
    const char *value;
    std::vector<int64_t> expected;
  };
  // Whole numbers in text count, so ["7", 8, "x"] gives 7 and 8; 1.5 is dropped and not rounded,
  // and an object gives an empty list.
  for (const IntCase &c : {IntCase{R"(["7", 8, "x"])", {7, 8}}, IntCase{"[1.5, null, -2]", {-2}},
                           IntCase{R"("12")", {12}}, IntCase{"4", {4}}, IntCase{"null", {}},
                           IntCase{R"({"id": 1})", {}}}) {
    EXPECT_EQ(intList(Json::parse(c.value)), c.expected) << c.value;
  }
  struct StringCase {
    const char *value;
    std::vector<std::string> expected;
  };
  // Texts are trimmed and dropped when nothing is left; 5 and true become text, while null gives
  // nothing.
  for (const StringCase &c :
       {StringCase{R"([" wg ", "", null, 5, true, "  "])", {"wg", "5", "true"}},
        StringCase{R"(" vless ")", {"vless"}}, StringCase{"7", {"7"}}, StringCase{R"("   ")", {}},
        StringCase{"null", {}}}) {
    EXPECT_EQ(stringList(Json::parse(c.value)), c.expected) << c.value;
  }
}

// The region's lists come before its flat fields, and the region before its servers. The first
// group with a given key stays, so "From group" loses to "From groups"; groups with no id, slug or
// name are dropped.
TEST(GroupsForRegionTest, CollectsEveryGroupSourceOncePerKey) {
  const Json region = Json::parse(R"({
      "groups": [{"slug": "pool", "name": "From groups"}, {}, {"label": "keyless"}],
      "server_groups": [{"id": 4, "name": "Four"}],
      "group": {"slug": "pool", "name": "From group"},
      "server_group": {"slug": "ignored"},
      "server_group_name": "Flat", "server_group_slug": "flat", "server_group_id": "6"})");
  // A text is no group and is passed over for server_group, which here repeats id 4. An empty
  // object, however, ends the search and hides the server_group beside it.
  const std::vector<Json> servers = objects(R"([
      {"location_group": {"name": "Named only"}},
      {"group": "not an object", "server_group": {"id": 4, "name": "Duplicate four"}},
      {"group": {}, "server_group": {"slug": "skipped behind an empty group"}}])");
  const std::vector<Json> groups = groupsForRegion(region, mapListOf(servers));
  EXPECT_EQ(values(groups, "name"),
            (std::vector<Json>{"From groups", "Four", "Flat", "Named only"}));
  EXPECT_EQ(groups[2], Json::parse(R"({"name": "Flat", "slug": "flat", "id": 6})"));

  const Json flatOnly = Json::parse(R"({"group_name": "Legacy", "server_group_slug": " "})");
  EXPECT_EQ(groupsForRegion(flatOnly, JsonMapList{}), (std::vector<Json>{{{"name", "Legacy"}}}));
}

// An inactive category is not remembered as seen, so the region's inactive p2p does not block the
// active p2p of a server, while "Again" is dropped as a repeat of streaming.
TEST(CategoriesForRegionTest, SkipsInactiveAndRepeatedCategories) {
  const Json region = Json::parse(R"({"categories": [
      {"slug": "streaming", "name": "Streaming"},
      {"slug": "p2p", "is_active": false},
      {"id": 3, "name": "Three", "is_active": "true"},
      {"name": "Named"},
      {"is_active": true}]})");
  const std::vector<Json> servers = objects(R"([
      {"categories": [{"slug": "streaming", "name": "Again"}, {"slug": "p2p", "name": "P2P"}]},
      {"categories": "gaming"}])");
  const std::vector<Json> categories = categoriesForRegion(region, mapListOf(servers));
  EXPECT_EQ(values(categories, "name"), (std::vector<Json>{"Streaming", "Three", "Named", "P2P"}));
}

// The first kind of key that both sides have decides, and a mismatch there is final. Country codes
// are compared when neither slugs nor ids can be.
TEST(RegionMatchesRecommendationTest, MatchesBySlugThenIdThenCountry) {
  struct Case {
    const char *region;
    const char *recommendation;
    bool expected;
  };
  // The recommendation's slug is sought in region_slug, then in its region, then in its server's
  // region. With ids 2 and 3 the equal countries do not help, since the ids already differ. Ids
  // match across text and number, countries across letter case, and a slug "de" is not taken for a
  // country.
  const Case cases[] = {
      {R"({"slug": "de"})", R"({})", false},
      {R"({"slug": "de"})", R"({"server": {"region": {"slug": "de"}}})", true},
      {R"({"slug": "de"})", R"({"region_slug": "fr", "region": {"slug": "de"}})", false},
      {R"({"slug": "de"})", R"({"region": {"slug": "de"}, "server": {"region": {"slug": "fr"}}})",
       true},
      // Slugs decide before ids.
      {R"({"slug": "de", "id": 1})", R"({"region_slug": "fr", "region_id": 1})", false},
      {R"({"id": 1})", R"({"region_slug": "fr", "region_id": "1"})", true},
      {R"({"id": 1})", R"({"server": {"region": {"id": 2}}})", false},
      {R"({"id": 2, "country_code": "DE"})", R"({"region": {"id": 3}, "country_code": "de"})",
       false},
      {R"({"country_code": "DE"})", R"({"country_code": "de"})", true},
      {R"({"slug": "x", "country_code": "de"})", R"({"country_code": "DE"})", true},
      {R"({"country_code": "DE"})", R"({"region_slug": "de"})", false},
      {R"({"name": "Nothing"})", R"({"country_code": "DE"})", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(regionMatchesRecommendation(Json::parse(c.region), Json::parse(c.recommendation)),
              c.expected)
        << c.region << " ~ " << c.recommendation;
  }
}

}  // namespace
}  // namespace corvane::api
