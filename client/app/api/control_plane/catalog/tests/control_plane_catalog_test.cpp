/*
 * Checks how a catalogue summary is read into typed values, from single protocols, access rules
 * and DNS profiles up to the whole ControlPlaneCatalog. The smaller readers are tested first, each
 * with a table of payloads that includes wrong types, blanks and missing fields; these must lead
 * to defaults or skipped entries, not to errors. The catalogue tests then check that fromSummary
 * joins these results, unwraps "data", and shares the source document instead of copying it when
 * given a shared pointer.
 */
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

using domain::VpnProtocol;

// One payload and the fields it must map to. The family in "protocol" and the text in
// "protocolType" are kept apart because they can differ: type xray maps to the singBox family but
// keeps its text.
struct ProtocolCase {
  const char *name;
  const char *payload;
  VpnProtocol protocol;
  std::string displayName;
  std::string protocolType;
  std::optional<int64_t> id;
};

class ProtocolFromPayloadTest : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolFromPayloadTest, MapsFamilyNameTypeAndId) {
  const ProtocolCase &c = GetParam();
  ControlPlaneProtocol protocol = protocolFromPayload(Json::parse(c.payload));
  EXPECT_EQ(protocol.protocol, c.protocol);
  EXPECT_EQ(protocol.name, c.displayName);
  EXPECT_EQ(protocol.protocolType, c.protocolType);
  EXPECT_EQ(protocol.id, c.id);
}

// The display name is the first usable of name, slug and the family's label. The type text is
// trimmed but keeps its case, so " AmneziaWG " becomes "AmneziaWG". A missing type is filled from
// config_format, and only then does the format amneziawg lead to wireGuard; beside the unknown
// type custom it decides nothing, while the format OpenVPN does. An id may be text, but "12.5" is
// not a whole number and gives no id. Wrong types and blank texts count as missing.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ProtocolFromPayloadTest,
    testing::Values(ProtocolCase{"AmneziaKeepsItsSpelling", R"({"protocol_type": " AmneziaWG "})",
                                 VpnProtocol::wireGuard, "WireGuard", "AmneziaWG", std::nullopt},
                    ProtocolCase{"NothingKnown", R"({})", VpnProtocol::singBox, "Sing-box",
                                 "singbox", std::nullopt},
                    ProtocolCase{"SlugNamesIt",
                                 R"({"slug": "wg-fast", "protocol_type": "wireguard"})",
                                 VpnProtocol::wireGuard, "wg-fast", "wireguard", std::nullopt},
                    ProtocolCase{"NameWins",
                                 R"({"name": "Fast", "slug": "s", "protocol_type": "VLESS"})",
                                 VpnProtocol::vless, "Fast", "VLESS", std::nullopt},
                    ProtocolCase{"IdText", R"({"id": "12", "protocol_type": "openvpn"})",
                                 VpnProtocol::openVpn, "OpenVPN", "openvpn", 12},
                    ProtocolCase{"FractionalIdText", R"({"id": "12.5"})", VpnProtocol::singBox,
                                 "Sing-box", "singbox", std::nullopt},
                    ProtocolCase{"XrayIsNotMapped", R"({"protocol_type": "xray"})",
                                 VpnProtocol::singBox, "Sing-box", "xray", std::nullopt},
                    ProtocolCase{"FormatStandsInForType", R"({"config_format": "amneziawg"})",
                                 VpnProtocol::wireGuard, "WireGuard", "amneziawg", std::nullopt},
                    ProtocolCase{"FormatDecidesUnknownType",
                                 R"({"protocol_type": "custom", "config_format": "OpenVPN"})",
                                 VpnProtocol::openVpn, "OpenVPN", "custom", std::nullopt},
                    ProtocolCase{"FormatAmneziaDoesNotDecide",
                                 R"({"protocol_type": "custom", "config_format": "amneziawg"})",
                                 VpnProtocol::singBox, "Sing-box", "custom", std::nullopt},
                    ProtocolCase{"WrongTypesDefault",
                                 R"({"id": [1], "name": {}, "protocol_type": null, "slug": "  "})",
                                 VpnProtocol::singBox, "Sing-box", "singbox", std::nullopt}),
    [](const auto &info) { return info.param.name; });

// The format is consulted just when the type does not settle the family: vless with format
// wireguard stays vless, but singbox or an empty type gives way to the format. Type names must
// match in full apart from case, so "hysteria" is not taken for hysteria2 and lands on singBox.
TEST(ProtocolFamilyTest, MapsEveryKnownTypeCaseInsensitively) {
  struct Case {
    const char *type;
    std::optional<std::string_view> format;
    VpnProtocol expected;
  };
  const Case cases[] = {
      {"WireGuard", std::nullopt, VpnProtocol::wireGuard},
      {"amneziawg", std::nullopt, VpnProtocol::wireGuard},
      {"OPENVPN", std::nullopt, VpnProtocol::openVpn},
      {"vless", std::nullopt, VpnProtocol::vless},
      {"VMess", std::nullopt, VpnProtocol::vmess},
      {"trojan", std::nullopt, VpnProtocol::trojan},
      {"Shadowsocks", std::nullopt, VpnProtocol::shadowsocks},
      {"hysteria2", std::nullopt, VpnProtocol::hysteria2},
      {"vless", "wireguard", VpnProtocol::vless},
      {"singbox", "WireGuard", VpnProtocol::wireGuard},
      {"", "openvpn", VpnProtocol::openVpn},
      {"hysteria", std::nullopt, VpnProtocol::singBox},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(protocol(c.type, c.format), c.expected) << c.type;
  }
}

// Flags may arrive as text: "0" reads as false and "TRUE" as true. The reason is trimmed to
// "upgrade", while the stored raw object keeps " upgrade " as received. An object with just
// unknown keys leaves the three rules unset but is still stored, so it differs from an empty or
// missing access object.
TEST(ProtocolAccessTest, ReadsRulesOnlyFromANonEmptyAccessObject) {
  struct Case {
    const char *payload;
    ControlPlaneProtocolAccess expected;
  };
  const Case cases[] = {
      {R"({})", {}},
      {R"({"access": {}})", {}},
      {R"({"access": "yes"})", {}},
      {R"({"access": {"can_connect": "0"}})",
       {false, std::nullopt, std::nullopt, Json::parse(R"({"can_connect": "0"})")}},
      {R"({"access": {"can_connect": false, "guest_allowed": "TRUE", "reason": " upgrade "}})",
       {false, true, "upgrade",
        Json::parse(R"({"can_connect": false, "guest_allowed": "TRUE", "reason": " upgrade "})")}},
      {R"({"access": {"extra": 1}})", {std::nullopt, std::nullopt, std::nullopt, {{"extra", 1}}}},
  };
  for (const Case &c : cases) {
    Json payload = Json::parse(c.payload);
    EXPECT_EQ(protocolAccessFromPayload(payload), c.expected) << c.payload;
    // The same rules must come out when the protocol is read as a whole, so the two entry points
    // cannot drift apart.
    EXPECT_EQ(protocolFromPayload(payload).access, c.expected) << c.payload;
  }
}

// The prefix keeps the three kinds of key from colliding, so an id 5 and a slug "5" stay distinct.
// An id given as text yields the same key as a number, whereas 1.5 is no id and the slug takes
// over. Slugs are trimmed, and types are lower-cased so that spelling variants share one key. A
// name or a config format alone does not identify a protocol and gives no key.
TEST(ProtocolIdentityKeyTest, PrefersIdThenSlugThenLowerCasedType) {
  struct Case {
    const char *payload;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"id": 5, "slug": "wg", "protocol_type": "WireGuard"})", "id:5"},
      {R"({"id": "7"})", "id:7"},
      {R"({"id": 1.5, "slug": "wg"})", "slug:wg"},
      {R"({"slug": " wg ", "protocol_type": "WireGuard"})", "slug:wg"},
      {R"({"protocol_type": "WireGuard"})", "type:wireguard"},
      {R"({"name": "Only a name", "config_format": "wireguard"})", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(protocolIdentityKey(Json::parse(c.payload)), c.expected) << c.payload;
  }
}

// When "data" is itself a list, it is the protocol list and a "protocols" key beside it is
// ignored. Otherwise the list is looked up in the payload, wrapped or not. Entries that are not
// objects, like the 3, are dropped, but duplicates stay: two protocols named "A" come out as two.
TEST(ProtocolsFromSummaryTest, ReadsADataListOrThePayloadsProtocols) {
  struct Case {
    const char *name;
    const char *document;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"DataList",
       R"({"data": [{"name": "A"}, 3, {"name": "B"}], "protocols": [{"name": "C"}]})",
       {"A", "B"}},
      {"WrappedPayload", R"({"data": {"protocols": [{"name": "A"}, {"name": "A"}]}})", {"A", "A"}},
      {"Unwrapped", R"({"protocols": [{"name": "C"}]})", {"C"}},
      {"NotAList", R"({"protocols": {"name": "C"}})", {}},
      {"NotAnObject", R"("protocols")", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> names;
    for (const ControlPlaneProtocol &protocol : protocolsFromSummary(Json::parse(c.document))) {
      names.push_back(protocol.name);
    }
    EXPECT_EQ(names, c.names) << c.name;
  }
}

// Candidate lists are not merged: the first one holding an object supplies the whole result. An
// empty list, or one like [1, "x"], does not stop the search, so later keys and finally the lists
// under "security" get their turn. Precedence is fixed by key and not by position in the document,
// as FirstWins shows: dnsProfiles is written first, yet dns_profiles wins.
TEST(DnsProfilesFromSummaryTest, TakesTheFirstCandidateListHoldingAnObject) {
  struct Case {
    const char *name;
    const char *document;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SecurityFallback",
       R"({"dns_profiles": [], "security": {"dnsProfiles": [{"name": "Family"}]}})",
       {"Family"}},
      {"FirstWins",
       R"({"dnsProfiles": [{"name": "B"}], "dns_profiles": [{"name": "A"}],
           "dns_profile_options": [{"name": "C"}]})",
       {"A"}},
      {"OnlyNonObjectsSkipped",
       R"({"dns_profiles": [1, "x"], "dns_profile_options": [{"name": "C"}, {"name": "D"}]})",
       {"C", "D"}},
      {"SecurityOrder",
       R"({"security": {"dns_profiles": [{"name": "E"}], "dnsProfiles": [{"name": "F"}]}})",
       {"E"}},
      {"Wrapped", R"({"data": {"dns_profiles": [{"name": "A"}]}})", {"A"}},
      {"None", R"({"security": "strict"})", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> names;
    for (const ControlPlaneDnsProfile &profile : dnsProfilesFromSummary(Json::parse(c.document))) {
      names.push_back(profile.name);
    }
    EXPECT_EQ(names, c.names) << c.name;
  }
}

// With neither name nor label, the key serves as the name; it also stands in for a missing slug.
// An object under "features" is taken as it is, and loose flags beside it are ignored, which is
// why tracker_blocker is absent from the third result. If "features" is a list or missing, the
// loose flags are gathered instead, with their raw values: 1, "on" and null are not turned into
// booleans.
TEST(DnsProfileFromPayloadTest, FallsBackForNameSlugAndFeatures) {
  struct Case {
    const char *payload;
    ControlPlaneDnsProfile expected;
  };
  const Case cases[] = {
      {R"({"key": "family", "family_filter": true})",
       {"family", "family", Json::parse(R"({"family_filter": true})")}},
      {R"({"other": 1})", {"DNS profile", std::nullopt, Json::object()}},
      {R"({"label": "Ads", "slug": "ads", "key": "k", "features": {"ad_blocker": true},
           "tracker_blocker": false})",
       {"Ads", "ads", Json::parse(R"({"ad_blocker": true})")}},
      {R"({"name": "Strict", "family_filter": null, "ad_blocker": 1, "malware_shield": "on",
           "features": [1]})",
       {"Strict", std::nullopt,
        Json::parse(R"({"ad_blocker": 1, "malware_shield": "on", "family_filter": null})")}},
  };
  for (const Case &c : cases) {
    ControlPlaneDnsProfile profile = dnsProfileFromPayload(Json::parse(c.payload));
    EXPECT_EQ(profile, c.expected) << c.payload;
    // Feature key order follows the fixed list, not the payload.
    EXPECT_EQ(profile.features.dump(), c.expected.features.dump()) << c.payload;
  }
}

// A key whose value is not an object is passed over instead of ending the search: with
// security_policy set to "strict", the object under "security" is used. If no key holds an object,
// the result is an empty object, not null.
TEST(SecurityPolicyFromSummaryTest, TakesTheFirstObjectOfThreeKeys) {
  struct Case {
    const char *document;
    // A braced pair such as {{"a", 1}} builds the JSON object {"a": 1}, not an array.
    Json expected;
  };
  const Case cases[] = {
      {R"({"security_policy": {"a": 1}, "security": {"b": 2}})", {{"a", 1}}},
      {R"({"security_policy": "strict", "security": {"b": 2}, "policy": {"c": 3}})", {{"b", 2}}},
      {R"({"data": {"policy": {"c": 3}}})", {{"c", 3}}},
      {R"({"security": [1]})", Json::object()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(securityPolicyFromSummary(Json::parse(c.document)), c.expected) << c.document;
  }
}

// The codes at the top level are trimmed but keep their case, so " de " becomes "de", while option
// codes are also upper-cased. Options without a two-letter text code are dropped: "DEU", 12, the
// bare "GB" and the one with just a name. The option's text is the label, then the name, then the
// code itself, which gives "France" rather than "Frankreich" and "DE" for the first entry.
TEST(ConnectionCompatibilityTest, KeepsTwoLetterOptionsAndCodesAsReceived) {
  const Json document = Json::parse(R"({"data": {"connection_compatibility": {
      "observed_country_code": " de ", "selected_country_code": "us",
      "source": "user",
      "options": [{"country_code": " de "}, {"country_code": "DEU"},
                  {"country_code": "us", "name": "United States"},
                  {"country_code": "fr", "label": "France", "name": "Frankreich"},
                  {"country_code": 12}, "GB", {"name": "No code"}]}}})");
  ConnectionCompatibility compatibility = connectionCompatibilityFromSummary(document);
  EXPECT_EQ(compatibility.observedCountryCode, "de");
  EXPECT_EQ(compatibility.selectedCountryCode, "us");
  // The summary has no effective code, and none is derived from the observed or selected one.
  EXPECT_EQ(compatibility.effectiveCountryCode, std::nullopt);
  EXPECT_EQ(compatibility.source, "user");
  const std::vector<ConnectionCompatibilityOption> expected = {
      {"DE", "DE"}, {"US", "United States"}, {"FR", "France"}};
  EXPECT_EQ(compatibility.options, expected);
}

TEST(ConnectionCompatibilityTest, IsAutomaticWithoutAUsableObject) {
  for (const char *document :
       {R"({})", R"({"connection_compatibility": {}})", R"({"connection_compatibility": []})",
        R"({"connection_compatibility": "DE"})", R"([1, 2])"}) {
    EXPECT_EQ(connectionCompatibilityFromSummary(Json::parse(document)), ConnectionCompatibility{})
        << document;
  }
  // A blank source falls back to "automatic", and options that are not a list become an empty
  // list, although the surrounding object is usable.
  ConnectionCompatibility sourceOnly =
      connectionCompatibilityFromSummary(Json::parse(R"({"connection_compatibility":
          {"source": "  ", "options": "DE"}})"));
  EXPECT_EQ(sourceOnly.source, "automatic");
  EXPECT_TRUE(sourceOnly.options.empty());
}

TEST(ControlPlaneCatalogTest, EmptyCatalogueHasNothingAndIsAutomatic) {
  const ControlPlaneCatalog empty;
  EXPECT_TRUE(empty.profiles.empty());
  EXPECT_TRUE(empty.protocols.empty());
  // A default catalogue already owns an empty summary object, so summary can be dereferenced
  // without a null check.
  EXPECT_EQ(*empty.summary, Json::object());
  EXPECT_EQ(empty.securityPolicy, Json::object());
  EXPECT_TRUE(empty.dnsProfiles.empty());
  EXPECT_FALSE(empty.isStale);
  EXPECT_EQ(empty.connectionRecommendation, Json::object());
  EXPECT_EQ(empty.connectionCompatibility.source, "automatic");
  EXPECT_EQ(empty.recommendedServerId(), std::nullopt);

  // A document that is not an object maps to the same catalogue.
  for (const char *document : {"null", "[]", "\"summary\"", "42"}) {
    EXPECT_EQ(ControlPlaneCatalog::fromSummary(Json::parse(document)), empty) << document;
  }
}

// Server 4 names its protocol by id alone and brings its own region, which is enough for one
// profile. The second argument sets isStale. The summary kept is the object inside "data", not the
// wrapper around it, and the recommended numeric id 4 is returned as text.
TEST(ControlPlaneCatalogTest, FillsEveryFieldFromAWrappedSummary) {
  const Json document = Json::parse(R"({"data": {
      "protocols": [{"id": 1, "name": "WG", "protocol_type": "wireguard"}],
      "servers": [{"id": 4, "name": "Berlin 1", "protocols": [{"id": 1}],
                   "region": {"country_code": "de"}}],
      "security_policy": {"kill_switch": "required"},
      "dns_profiles": [{"slug": "ads", "name": "Ads"}],
      "connection_recommendation": {"server": {"id": 4}},
      "connection_compatibility": {"source": "user"}}})");
  ControlPlaneCatalog catalog = ControlPlaneCatalog::fromSummary(document, true);
  ASSERT_EQ(catalog.profiles.size(), 1u);
  EXPECT_EQ(catalog.profiles[0].id, "backend-server-4");
  ASSERT_EQ(catalog.protocols.size(), 1u);
  EXPECT_EQ(catalog.protocols[0].name, "WG");
  EXPECT_EQ(*catalog.summary, document["data"]);
  EXPECT_EQ(catalog.securityPolicy, Json({{"kill_switch", "required"}}));
  ASSERT_EQ(catalog.dnsProfiles.size(), 1u);
  EXPECT_TRUE(catalog.isStale);
  EXPECT_EQ(catalog.connectionRecommendation, document["data"]["connection_recommendation"]);
  EXPECT_EQ(catalog.connectionCompatibility.source, "user");
  EXPECT_EQ(catalog.recommendedServerId(), "4");
}

TEST(ControlPlaneCatalogTest, SharedFormKeepsTheDocumentInsteadOfCopyingIt) {
  auto document = std::make_shared<const Json>(Json::parse(
      R"({"data": {"servers": [{"id": 4, "protocols": [{"id": 1}]}]}, "meta": {"page": 1}})"));
  ControlPlaneCatalog shared = ControlPlaneCatalog::fromSummary(document);
  // The summary points into the caller's document, at its "data" member. Comparing addresses is
  // what proves that nothing was copied.
  EXPECT_EQ(shared.summary.get(), &(*document)["data"]);
  EXPECT_EQ(shared, ControlPlaneCatalog::fromSummary(*document));

  // Copies of a catalogue share the summary; the document lives as long as they do.
  ControlPlaneCatalog copy = shared;
  // Remembers the address before the other owners go. After document is reset and shared is
  // overwritten, copy is the one owner left; the address must be unchanged and the server data
  // still readable.
  const Json *payload = shared.summary.get();
  document.reset();
  shared = ControlPlaneCatalog{};
  EXPECT_EQ(copy.summary.get(), payload);
  EXPECT_EQ((*copy.summary)["servers"][0]["id"], 4);

  EXPECT_EQ(ControlPlaneCatalog::fromSummary(std::shared_ptr<const Json>()), ControlPlaneCatalog{});
  // The two summaries differ in just the extra key "x", so equality has to take in the summary's
  // content and not merely the lists mapped from it.
  EXPECT_NE(ControlPlaneCatalog::fromSummary(Json::parse(R"({"servers": []})")),
            ControlPlaneCatalog::fromSummary(Json::parse(R"({"servers": [], "x": 1})")));
}

// Numbers and texts both come back as text: 12 gives "12" and "srv-1" stays as it is. A null or
// missing id gives no value, as does a "server" that is not an object. A flat "server_id" is not
// consulted.
TEST(ControlPlaneCatalogTest, RecommendedServerIdIsTheIdsTextForm) {
  struct Case {
    const char *recommendation;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"server": {"id": 12}})", "12"},           {R"({"server": {"id": "srv-1"}})", "srv-1"},
      {R"({"server": {"id": null}})", std::nullopt}, {R"({"server": {"slug": "a"}})", std::nullopt},
      {R"({"server": 12})", std::nullopt},           {R"({"server_id": 12})", std::nullopt},
  };
  for (const Case &c : cases) {
    // Starts from an empty catalogue with no profiles, so the id has to come from the
    // recommendation alone and need not match a listed server.
    ControlPlaneCatalog catalog;
    catalog.connectionRecommendation = Json::parse(c.recommendation);
    EXPECT_EQ(catalog.recommendedServerId(), c.expected) << c.recommendation;
  }
}

}  // namespace
}  // namespace corvane::api
