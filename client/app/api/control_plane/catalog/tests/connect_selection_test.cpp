/*
 * Pins down how a profile's "key:value" tags, the client's public keys and an optional pinned
 * protocol become the selection JSON of a connect request, and how catalogue responses become
 * fallback candidates and server profiles. The first tests feed hand-written tags to the selection
 * functions; later ones parse summaries and responses. The last test joins both halves: it maps a
 * summary to profiles and builds selections from them, so the tags written by the mapping must be
 * the ones the selection reads. The shared constants are read by many cases, so changing one
 * shifts several expected results.
 */
#include "client/app/api/control_plane/catalog/connect_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"

namespace corvane::api {
namespace {

using domain::VpnProfile;
using domain::VpnProtocol;
using testing::ElementsAre;

// Sets nothing but the id and the tags, so whatever a selection contains in these tests must come
// from the tags, the keys or the pin.
VpnProfile tagged(std::vector<std::string> tags) {
  VpnProfile profile;
  profile.id = "profile";
  profile.tags = std::move(tags);
  return profile;
}

// Builds pins through the real payload parser, so they carry the same trimmed and defaulted fields
// as protocols read from a summary. A payload without a type, for example, still ends up with one.
ControlPlaneProtocol protocolOf(const char *payload) {
  return protocolFromPayload(Json::parse(payload));
}

const ClientKeyMap kBothKeys = {{"wireguard", "WG-KEY"}, {"amneziawg", "AWG-KEY"}};

// The protocol keys repeat, so they have to be read as lists; a map would keep just the last id,
// 2. The OpenVPN entry has an id and a type but no slug, which lets a case match it by type alone.
// Both region id and slug are present to show which one is sent.
const std::vector<std::string> kLocationTags = {
    "backend",
    "backend-location-kind:region",
    "backend-selection:auto",
    "backend-region-id:10",
    "backend-region-slug:de",
    "backend-primary-category-slug:p2p",
    "backend-available-protocol-id:1",
    "backend-available-protocol-type:WireGuard",
    "backend-available-protocol-slug:wg",
    "backend-available-protocol-id:2",
    "backend-available-protocol-type:OpenVPN",
};

// Ids, types and slugs are three separate lists that can't be paired by position: the second id is
// 5 and the second type amneziawg, but the second slug is ovpn, which belongs to id 2. The
// protocol with id 5 has no slug, and the one with id 2 has no type.
const std::vector<std::string> kServerTags = {
    "backend",
    "backend-location-kind:server",
    "backend-selection:manual",
    "backend-server-id:7",
    "backend-server-slug:fra-7",
    "backend-region-slug:de",
    "backend-available-protocol-id:1",
    "backend-available-protocol-type:wireguard",
    "backend-available-protocol-slug:wg",
    "backend-available-protocol-id:5",
    "backend-available-protocol-type:amneziawg",
    "backend-available-protocol-id:2",
    "backend-available-protocol-slug:ovpn",
};

// Takes the tags by value, so the shared constants stay unchanged when a case adds filters. The
// additions go to the end, after the location tags.
std::vector<std::string> plus(std::vector<std::string> tags, std::vector<std::string> more) {
  tags.insert(tags.end(), more.begin(), more.end());
  return tags;
}

struct SelectionCase {
  // Becomes part of the GoogleTest test name, so it must be unique within its suite instance and
  // made of ASCII letters and digits.
  const char *name;
  std::vector<std::string> tags;
  ClientKeyMap keys;
  // The pinned protocol. It takes effect just when the tags offer it; otherwise the selection is
  // built as if there were no pin.
  std::optional<ControlPlaneProtocol> preferred;
  // Compared as text so that key order counts.
  const char *expected;
};

class SelectionForProfileTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionForProfileTest, BuildsTheSelectionFromTheTags) {
  const SelectionCase &c = GetParam();
  // The expected text is parsed and dumped again, so the line breaks and spaces in the raw
  // literals don't count, while keys, values and number types do.
  EXPECT_EQ(selectionForProfile(tagged(c.tags), c.keys, c.preferred).dump(),
            Json::parse(c.expected).dump());
}

// Without filter tags the location itself is sent: the region slug, or the id when there is no
// slug, plus the primary category. One usable "backend-filter-" tag replaces that fallback, so
// ModeAfterOnlyFilter has no region_slug, and the mode from "backend-selection:" is appended last.
// A pin overwrites the filtered protocol in place, from ovpn to wg. Id 9 is not offered, but its
// type openvpn matches the tag OpenVPN regardless of case, so the pin holds and its id is sent.
// The filter tags in AllFiltersInOrder run backwards to show that the output order is fixed.
INSTANTIATE_TEST_SUITE_P(
    Locations, SelectionForProfileTest,
    testing::Values(SelectionCase{"RegionFallback",
                                  kLocationTags,
                                  {},
                                  std::nullopt,
                                  R"({"selection_mode": "auto", "region_slug": "de",
                          "server_category_slug": "p2p"})"},
                    SelectionCase{"RegionFallbackWithKeys", kLocationTags, kBothKeys, std::nullopt,
                                  R"({"selection_mode": "auto", "region_slug": "de",
                          "server_category_slug": "p2p",
                          "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})"},
                    SelectionCase{"RegionIdWithoutSlug",
                                  {"backend-selection:auto", "backend-region-id:10"},
                                  {},
                                  std::nullopt,
                                  R"({"selection_mode": "auto", "region_id": 10})"},
                    SelectionCase{"ModeAfterOnlyFilter",
                                  plus(kLocationTags, {"backend-filter-protocol-slug:ovpn"}),
                                  {},
                                  std::nullopt,
                                  R"({"protocol_slug": "ovpn", "selection_mode": "auto"})"},
                    SelectionCase{"PinnedProtocolOverFilter",
                                  plus(kLocationTags, {"backend-filter-protocol-slug:ovpn"}),
                                  {},
                                  protocolOf(R"({"slug": "wg", "protocol_type": "wireguard"})"),
                                  R"({"protocol_slug": "wg", "selection_mode": "auto"})"},
                    SelectionCase{"PinnedProtocolOfferedByTypeSendsItsId", kLocationTags, kBothKeys,
                                  protocolOf(R"({"id": 9, "protocol_type": "openvpn"})"),
                                  R"({"selection_mode": "auto", "region_slug": "de",
                          "server_category_slug": "p2p", "protocol_id": 9,
                          "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})"},
                    SelectionCase{
                        "AllFiltersInOrder",
                        plus(kLocationTags,
                             {"backend-filter-protocol-slug:wg", "backend-filter-protocol-id:1",
                              "backend-filter-server-category-slug:tv",
                              "backend-filter-server-category-id:4",
                              "backend-filter-server-slug:fra-7", "backend-filter-server-id:7",
                              "backend-filter-region-slug:de", "backend-filter-region-id:10",
                              "backend-filter-selection-mode:smart"}),
                        {},
                        std::nullopt,
                        R"({"selection_mode": "smart", "region_id": 10, "region_slug": "de",
                          "server_id": 7, "server_slug": "fra-7", "server_category_id": 4,
                          "server_category_slug": "tv", "protocol_id": 1,
                          "protocol_slug": "wg"})"},
                    SelectionCase{"UnparsableAndEmptyFiltersSkipped",
                                  plus(kLocationTags, {"backend-filter-region-id:ten",
                                                       "backend-filter-server-slug:"}),
                                  {},
                                  std::nullopt,
                                  R"({"selection_mode": "auto", "region_slug": "de",
                          "server_category_slug": "p2p"})"}),
    [](const auto &info) { return info.param.name; });

// For an exact server the mode depends on the pin, not on "backend-selection:manual": without an
// offered pin the mode is "auto" and the whole key map goes along. With one it is "manual", and at
// most the single key fitting that protocol is sent. Trojan is not among the offered protocols, so
// that case gives the same result as SlugWinsOverId. The imported profile has no protocol tags at
// all, so its pin is dropped too. A missing AmneziaWG key is left out instead of being replaced by
// the WireGuard key.
INSTANTIATE_TEST_SUITE_P(
    ExactServers, SelectionForProfileTest,
    testing::Values(
        SelectionCase{"SlugWinsOverId", kServerTags, kBothKeys, std::nullopt,
                      R"({"selection_mode": "auto", "server_slug": "fra-7",
                          "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})"},
        SelectionCase{"IdWithoutSlug",
                      {"backend-selection:manual", "backend-server-id:7"},
                      {},
                      std::nullopt,
                      R"({"selection_mode": "auto", "server_id": 7})"},
        SelectionCase{"PinnedWireGuard", kServerTags, kBothKeys,
                      protocolOf(R"({"id": 1, "slug": "wg", "protocol_type": "WireGuard"})"),
                      R"({"selection_mode": "manual", "server_slug": "fra-7",
                          "protocol_slug": "wg", "client_public_key": "WG-KEY"})"},
        SelectionCase{"PinnedAmneziaById", kServerTags, kBothKeys,
                      protocolOf(R"({"id": 5, "protocol_type": "amneziawg"})"),
                      R"({"selection_mode": "manual", "server_slug": "fra-7",
                          "protocol_id": 5, "client_public_key": "AWG-KEY"})"},
        SelectionCase{"PinnedAmneziaWithoutItsKey",
                      kServerTags,
                      {{"wireguard", "WG-KEY"}},
                      protocolOf(R"({"id": 5, "protocol_type": "amneziawg"})"),
                      R"({"selection_mode": "manual", "server_slug": "fra-7",
                          "protocol_id": 5})"},
        SelectionCase{"PinnedOpenVpnSendsNoKey", kServerTags, kBothKeys,
                      protocolOf(R"({"id": 2, "slug": "ovpn", "protocol_type": "openvpn"})"),
                      R"({"selection_mode": "manual", "server_slug": "fra-7",
                          "protocol_slug": "ovpn"})"},
        SelectionCase{"PinnedProtocolNotOffered", kServerTags, kBothKeys,
                      protocolOf(R"({"id": 44, "slug": "trojan", "protocol_type": "trojan"})"),
                      R"({"selection_mode": "auto", "server_slug": "fra-7",
                          "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})"},
        SelectionCase{"UnparsableServerIdIsNoServer",
                      {"backend-selection:manual", "backend-server-id:seven"},
                      {},
                      std::nullopt,
                      R"({"selection_mode": "auto"})"},
        SelectionCase{"NotFromTheCatalogue",
                      {"imported", "source:file"},
                      kBothKeys,
                      protocolOf(R"({"slug": "wg", "protocol_type": "wireguard"})"),
                      R"({"selection_mode": "auto",
                          "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})"}),
    [](const auto &info) { return info.param.name; });

// Tests the filters on their own, with neither keys nor a pin. The first usable reference wins, in
// the order server slug, server id, region slug. With "backend-server-id:x" the id does not parse,
// so the region slug "de" is used and region id 3 is left out. Without tags just the mode "auto"
// remains.
TEST(ConnectFiltersTest, FallsBackToTheServerBeforeTheRegion) {
  struct Case {
    std::vector<std::string> tags;
    const char *expected;
  };
  const Case cases[] = {
      {{"backend-server-slug:fra-7", "backend-server-id:7", "backend-region-slug:de"},
       R"({"selection_mode": "auto", "server_slug": "fra-7"})"},
      {{"backend-server-id:7", "backend-region-slug:de"},
       R"({"selection_mode": "auto", "server_id": 7})"},
      {{"backend-server-id:x", "backend-region-slug:de", "backend-region-id:3"},
       R"({"selection_mode": "auto", "region_slug": "de"})"},
      {{}, R"({"selection_mode": "auto"})"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(connectFiltersForProfile(tagMap(tagged(c.tags))).dump(),
              Json::parse(c.expected).dump())
        << c.expected;
  }
}

// A tag splits at its first colon, so "b:x:y" has key "b" and value "x:y", and a tag without a
// colon has no entry. For "a" the map ends with the last value, 3, while the list keeps 1, 2, 3 in
// tag order and drops the empty "a:". "ab:3" must not count for "a", so the match has to include
// the colon.
TEST(TagReadingTest, MapsLastValuesAndListsAllValues) {
  const VpnProfile profile = tagged({"backend", "a:1", "b:x:y", "a:2", "a:", "c", "ab:3", "a:3"});
  const TagMap map = tagMap(profile);
  EXPECT_EQ(map.at("a"), "3");
  EXPECT_EQ(map.at("b"), "x:y");
  EXPECT_EQ(map.count("backend"), 0u);
  EXPECT_EQ(map.count("c"), 0u);
  EXPECT_THAT(tagValues(profile, "a"), ElementsAre("1", "2", "3"));
  EXPECT_THAT(tagValues(profile, "b"), ElementsAre("x:y"));
  EXPECT_TRUE(tagValues(profile, "backend").empty());
}

// The fallback between the two keys runs one way. A WireGuard protocol prefers the WireGuard key
// but takes the AmneziaWG key when that is the one available; an AmneziaWG protocol with just a
// WireGuard key gets none. Making the rule symmetric would break the second case.
TEST(PreferredClientPublicKeyTest, PicksTheKeyOfTheWireGuardFamily) {
  struct Case {
    const char *protocol;
    ClientKeyMap keys;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"protocol_type": "AmneziaWG"})", kBothKeys, "AWG-KEY"},
      {R"({"protocol_type": "amneziawg"})", {{"wireguard", "WG-KEY"}}, std::nullopt},
      {R"({"protocol_type": "wireguard"})", kBothKeys, "WG-KEY"},
      {R"({"protocol_type": "wireguard"})", {{"amneziawg", "AWG-KEY"}}, "AWG-KEY"},
      // Not typed "wireguard", yet a WireGuard protocol by its configuration format.
      {R"({"protocol_type": "custom", "config_format": "wireguard"})", kBothKeys, "WG-KEY"},
      {R"({"protocol_type": "openvpn"})", kBothKeys, std::nullopt},
      {R"({"protocol_type": "wireguard"})", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(preferredClientPublicKey(protocolOf(c.protocol), c.keys), c.expected) << c.protocol;
  }
  // No protocol means no single key, even with both keys at hand.
  EXPECT_EQ(preferredClientPublicKey(std::nullopt, kBothKeys), std::nullopt);
}

// Pairs one response with the selections it must yield. An empty list means that no candidate may
// come out, which is different from a response that cannot be read.
struct FallbackCase {
  const char *name;
  const char *response;
  // The selections of the usable candidates, in rank order.
  std::vector<const char *> selections;
};

class FallbackCandidatesTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackCandidatesTest, RanksUsableCandidates) {
  const FallbackCase &c = GetParam();
  const Json response = Json::parse(c.response);
  std::vector<ConnectionFallbackCandidate> candidates =
      fallbackCandidatesFromProfile(response, kBothKeys);
  // Must stop the test on a mismatch, because the loop indexes c.selections with positions taken
  // from candidates.
  ASSERT_EQ(candidates.size(), c.selections.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Ranks start at 1 and count usable candidates, not positions in the response. In the last
    // case the entries at positions 2, 5 and 6 get ranks 1, 2 and 3.
    EXPECT_EQ(candidates[i].rank, static_cast<int>(i) + 1);
    EXPECT_EQ(candidates[i].selection.dump(), Json::parse(c.selections[i]).dump()) << i;
  }
}

// The list inside "selection" decides as soon as it is present and not null: an empty list or the
// text "none" gives no candidates, even though the top level has one. Missing or null falls
// through to the top-level list. A candidate needs both a server and a protocol reference, so
// {"server_slug": "a"} and {"protocol_slug": "wg"} are skipped, as is the bare 7. Ids win over
// slugs, and the text "5" is sent as the number 5. Candidates without a protocol type get no key.
INSTANTIATE_TEST_SUITE_P(
    Responses, FallbackCandidatesTest,
    testing::Values(
        FallbackCase{"EmptySelectionListHidesTopLevel",
                     R"({"selection": {"fallback_candidates": []},
                         "fallback_candidates": [{"server_id": 1, "protocol_id": 2}]})",
                     {}},
        FallbackCase{"MissingSelectionListUsesTopLevel",
                     R"({"selection": {"mode": "auto"},
                         "fallback_candidates": [{"server_id": 1, "protocol_id": 2}]})",
                     {R"({"selection_mode": "manual", "server_id": 1, "protocol_id": 2})"}},
        FallbackCase{
            "NullSelectionListUsesTopLevel",
            R"({"data": {"selection": {"fallback_candidates": null},
                         "fallback_candidates": [{"server_slug": "a", "protocol_slug": "wg"}]}})",
            {R"({"selection_mode": "manual", "server_slug": "a", "protocol_slug": "wg"})"}},
        FallbackCase{"NonListSelectionEntryMeansNone",
                     R"({"selection": {"fallback_candidates": "none"},
                         "fallback_candidates": [{"server_id": 1, "protocol_id": 2}]})",
                     {}},
        FallbackCase{"UnusableCandidatesSkippedAndNotCounted",
                     R"({"selection": {"fallback_candidates": [
                         {"server_slug": "a"},
                         {"server_id": 4, "protocol_id": 9, "protocol_type": "WireGuard"},
                         7,
                         {"protocol_slug": "wg"},
                         {"server_id": "5", "server_slug": "e", "protocol_id": 3,
                          "protocol_slug": "awg", "protocol_type": "amneziawg"},
                         {"server_slug": "f", "protocol_slug": "ovpn", "protocol_type": "openvpn"}]}})",
                     {R"({"selection_mode": "manual", "server_id": 4, "protocol_id": 9,
                          "client_public_key": "WG-KEY"})",
                      R"({"selection_mode": "manual", "server_id": 5, "protocol_id": 3,
                          "client_public_key": "AWG-KEY"})",
                      R"({"selection_mode": "manual", "server_slug": "f",
                          "protocol_slug": "ovpn"})"}}),
    [](const auto &info) { return info.param.name; });

// The raw candidate stays available beside the selection built from it, including fields such as
// server_name and score that are not sent.
TEST(FallbackCandidatesTest, KeepsTheCandidateObjectAndSendsNoKeyWithoutKeys) {
  const Json response = Json::parse(R"({"fallback_candidates": [
      {"server_id": 4, "protocol_id": 9, "protocol_type": "wireguard", "server_name": "Berlin",
       "score": 0.8}]})");
  // Leaves out the key argument, so even a WireGuard candidate gets a selection without
  // client_public_key.
  std::vector<ConnectionFallbackCandidate> candidates = fallbackCandidatesFromProfile(response);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].candidate, response["fallback_candidates"][0]);
  EXPECT_EQ(candidates[0].selection,
            Json::parse(R"({"selection_mode": "manual", "server_id": 4, "protocol_id": 9})"));
}

// Region 1 has servers by reference, region 2 finds its servers by region id,
// region 3 reports no healthy servers, region 4 repeats server 11 with protocols.
const char *kSummary = R"({"data": {
    "servers": [
      {"id": 11, "slug": "ber-1", "name": "Berlin 1", "protocols": []},
      {"id": 12, "slug": "ber-2", "name": "Berlin 2", "protocols": [{"id": 1}]},
      {"id": 21, "name": "Paris 1", "region_id": 2, "protocols": [{"id": 1}]},
      {"id": 22, "name": "Paris 2", "region_id": 2, "is_active": "false",
       "protocols": [{"id": 1}]},
      {"id": 0, "name": "Paris 0", "region_id": 2, "protocols": [{"id": 1}]},
      {"id": "23", "name": "Paris 3", "region_id": 2, "protocols": [{"id": 1}]},
      {"id": 24, "name": "Paris 4", "region_id": 2}],
    "regions": [
      {"id": 1, "slug": "de", "city_name": "Berlin", "servers": [{"id": 11}, {"id": 12}]},
      {"id": 2, "slug": "fr", "city_name": "Paris"},
      {"id": 3, "slug": "nl", "healthy_servers_count": "0",
       "servers": [{"id": 31, "protocols": [{"id": 1}]}]},
      {"id": 4, "slug": "de-2", "servers": [{"id": 11, "name": "Berlin 1 again",
                                             "protocols": [{"id": 1}]}]}]}})";

// Separates two kinds of nothing: no value when the region cannot be identified, and an empty list
// when it is known but reports no healthy servers. Callers can tell the two apart, so folding them
// into one would lose information.
TEST(PhysicalServerProfilesTest, ListsTheActiveServersOfOneRegion) {
  struct Case {
    const char *name;
    std::optional<int64_t> regionId;
    std::optional<std::string> regionSlug;
    std::optional<std::vector<std::string>> ids;
  };
  // A given id settles the lookup: 99 finds nothing, although the slug "de" exists. Region 2 has
  // no server list, so its servers are found by region_id. Of those, 22 is inactive, 0 is no
  // usable id and 24 has no protocols, which leaves 21 and the text id "23". Region "de" yields
  // just ber-2, because server 11 is first listed with an empty protocol list. Profile ids use the
  // slug where there is one, otherwise the id.
  const Case cases[] = {
      {"NoKeys", std::nullopt, std::nullopt, std::nullopt},
      {"BlankSlug", std::nullopt, "  ", std::nullopt},
      {"UnknownId", 99, "de", std::nullopt},
      {"IdWinsOverSlug", 2, "de",
       std::vector<std::string>{"backend-server-21", "backend-server-23"}},
      {"BySlug", std::nullopt, "de", std::vector<std::string>{"backend-server-ber-2"}},
      {"NoHealthyServers", 3, std::nullopt, std::vector<std::string>{}},
  };
  const Json summary = Json::parse(kSummary);
  for (const Case &c : cases) {
    auto profiles = physicalServerProfilesForRegion(summary, c.regionId, c.regionSlug);
    ASSERT_EQ(profiles.has_value(), c.ids.has_value()) << c.name;
    // Both sides have no value here, as the assertion above has checked; going on would
    // dereference an empty optional.
    if (!profiles) continue;
    std::vector<std::string> ids;
    for (const VpnProfile &profile : *profiles) {
      ids.push_back(profile.id);
      // Physical servers must not carry the tag "backend-category-only".
      EXPECT_FALSE(std::count(profile.tags.begin(), profile.tags.end(), "backend-category-only"));
    }
    EXPECT_EQ(ids, *c.ids) << c.name;
  }
}

// Looks up one server across the whole summary, by id or else by slug. Region 1 refers to server
// 12 by id alone, so its slug comes from the top-level server list and its city, Berlin, from the
// region. Server 21 shows the opposite link: it names region 2 itself and gets the city Paris from
// there. Slugs are compared exactly, so " ber-2" finds nothing.
TEST(ExactServerProfileTest, RebuildsOneServerFromTheSummary) {
  struct Case {
    const char *name;
    std::optional<int64_t> serverId;
    std::optional<std::string> serverSlug;
    std::optional<std::string> expectedId;
    std::optional<std::string> expectedCity;
  };
  const Case cases[] = {
      {"NoKeys", std::nullopt, " ", std::nullopt, std::nullopt},
      {"ById", 12, std::nullopt, "backend-server-ber-2", "Berlin"},
      {"IdWinsOverSlug", 21, "ber-2", "backend-server-21", "Paris"},
      {"BySlugExactly", std::nullopt, "ber-2", "backend-server-ber-2", "Berlin"},
      {"SlugNotTrimmed", std::nullopt, " ber-2", std::nullopt, std::nullopt},
      // Server 11 is first met without protocols; its later listing does not count.
      {"FirstMatchWithoutProtocols", 11, std::nullopt, std::nullopt, std::nullopt},
      {"UnhealthyRegionSkipped", 31, std::nullopt, std::nullopt, std::nullopt},
      {"Unknown", 77, std::nullopt, std::nullopt, std::nullopt},
  };
  const Json summary = Json::parse(kSummary);
  for (const Case &c : cases) {
    std::optional<VpnProfile> profile =
        exactServerProfileFromSummary(summary, c.serverId, c.serverSlug);
    // Wrapping the id in an optional lets a missing profile compare as no value, so cases that
    // expect no result need no branch and nothing empty is dereferenced.
    EXPECT_EQ(profile ? std::optional(profile->id) : std::nullopt, c.expectedId) << c.name;
    EXPECT_EQ(profile ? std::optional(profile->city) : std::nullopt, c.expectedCity) << c.name;
  }
}

// Without a region list, the region object embedded in the server supplies the city and the
// country code, which is upper-cased from "no" to "NO". Its health count applies too: server 2 is
// first listed in a region with 0 healthy servers, and the later listing without a region does not
// bring it back. Server 3 fails for want of protocols.
TEST(ExactServerProfileTest, UsesTheServersOwnRegionWithoutRegions) {
  const Json summary = Json::parse(R"({"servers": [
      {"id": 1, "protocols": [{"id": 1}], "region": {"city_name": "Oslo", "country_code": "no"}},
      {"id": 2, "protocols": [{"id": 1}], "region": {"healthy_servers_count": 0}},
      {"id": 2, "protocols": [{"id": 1}]},
      {"id": 3, "protocols": []}]})");
  std::optional<VpnProfile> oslo = exactServerProfileFromSummary(summary, 1, std::nullopt);
  ASSERT_TRUE(oslo);
  EXPECT_EQ(oslo->city, "Oslo");
  EXPECT_EQ(oslo->country, "NO");
  EXPECT_EQ(exactServerProfileFromSummary(summary, 2, std::nullopt), std::nullopt);
  EXPECT_EQ(exactServerProfileFromSummary(summary, 3, std::nullopt), std::nullopt);
}

// Runs summary mapping and selection together, without hand-written tags, so a tag renamed on one
// side alone shows up here.
TEST(CatalogueSelectionTest, SelectionsOfMappedProfilesNameTheirLocation) {
  const Json summary = Json::parse(R"({"regions": [{"id": 1, "slug": "de", "city_name": "Berlin",
      "categories": [{"slug": "p2p"}],
      "servers": [{"id": 11, "slug": "ber-1", "protocols": [{"id": 1, "slug": "wg",
                   "protocol_type": "wireguard"}]},
                  {"id": 12, "protocols": [{"id": 2, "slug": "ovpn", "protocol_type": "openvpn"}]}]}]})");
  const std::vector<VpnProfile> profiles = profilesFromSummary(summary);
  // One region profile, followed by its two servers in listing order. The indexes below rely on
  // that order and count.
  ASSERT_EQ(profiles.size(), 3u);
  const ControlPlaneProtocol wireGuard =
      protocolOf(R"({"slug": "wg", "protocol_type": "wireguard"})");

  // For a region, an offered pin adds its slug but leaves the mode at "auto", and both keys are
  // sent, since the backend still picks the server. The category p2p comes from the region's own
  // category list.
  EXPECT_EQ(selectionForProfile(profiles[0], kBothKeys, wireGuard).dump(),
            Json::parse(R"({"selection_mode": "auto", "region_slug": "de",
                "server_category_slug": "p2p", "protocol_slug": "wg",
                "client_public_keys": {"amneziawg": "AWG-KEY", "wireguard": "WG-KEY"}})")
                .dump());
  // The same pin on an exact server switches the mode to "manual" and narrows the two keys to the
  // WireGuard one.
  EXPECT_EQ(selectionForProfile(profiles[1], kBothKeys, wireGuard).dump(),
            Json::parse(R"({"selection_mode": "manual", "server_slug": "ber-1",
                "protocol_slug": "wg", "client_public_key": "WG-KEY"})")
                .dump());
  // Server 12 does not offer WireGuard: the pin is dropped.
  EXPECT_EQ(selectionForProfile(profiles[2], {}, wireGuard).dump(),
            Json::parse(R"({"selection_mode": "auto", "server_id": 12})").dump());
}

}  // namespace
}  // namespace corvane::api
