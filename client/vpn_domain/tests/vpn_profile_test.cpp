/*
 * Checks how a profile is read from a map, written back to one, compared and hashed. Table-driven
 * cases run fromMap on lenient input and compare the whole profile, while separate tests expect
 * VpnTypeError for input it must refuse. The toMap tests pin key order and the optional policy
 * keys, then read the map back to prove the round trip. Two helpers supply the expected defaults
 * and a filled sample, which tests copy and change one aspect at a time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "client/vpn_domain/vpn_profile.h"

namespace corvane::domain {
namespace {

// What fromMap gives when no key has a usable value. A bare VpnProfile has an empty name, country
// and city, so these three are set here; the other fields already carry the right default from
// their member initialisers.
VpnProfile defaultsFromEmptyMap() {
  VpnProfile p;
  p.name = "Imported profile";
  p.country = "Unknown";
  p.city = "Unknown";
  return p;
}

// Holds two tags and two DNS servers so that the equality test can swap them, and leaves both
// policy fields unset so that tests can add them one by one.
VpnProfile sampleProfile() {
  return VpnProfile{
      .id = "srv-1",
      .name = "Frankfurt 1",
      .protocol = VpnProtocol::wireGuard,
      .country = "DE",
      .city = "Frankfurt",
      .flagEmoji = "DE",
      .rawConfig = "[Interface]\nPrivateKey = x\n",
      .tags = {"backend", "backend-server-id:42"},
      .dnsServers = {"1.1.1.1", "9.9.9.9"},
      .dnsPolicyName = std::nullopt,
      .dnsPolicyMode = std::nullopt,
  };
}

// The expected profile is a function, so it is built when the case runs and not when the suite is
// registered.
struct FromMapCase {
  std::string name;
  VpnMap input;
  std::function<VpnProfile()> expected;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its short name and
// not a dump of its members.
std::ostream &operator<<(std::ostream &out, const FromMapCase &c) {
  return out << c.name;
}

class VpnProfileFromMapTest : public ::testing::TestWithParam<FromMapCase> {};

TEST_P(VpnProfileFromMapTest, BuildsProfile) {
  const FromMapCase &c = GetParam();
  VpnProfile actual = VpnProfile::fromMap(c.input);
  // Equality covers every field, so a case also fails when a field it does not mention moves off
  // its default. The dumped map shows which one.
  EXPECT_EQ(actual, c.expected()) << actual.toMap().dump();
}

// Each case name becomes part of a test name, so it must be unique and made of letters and digits,
// without spaces. The protocol cases show that this key is lenient: "wireguard", "WireGuard" and
// the number 7 all end as singBox and none throws.
INSTANTIATE_TEST_SUITE_P(
    Cases, VpnProfileFromMapTest,
    ::testing::Values(FromMapCase{"EmptyMapGivesDefaults", VpnMap::object(), defaultsFromEmptyMap},
                      FromMapCase{"NullValuesGiveDefaults",
                                  VpnMap{{"id", nullptr},
                                         {"name", nullptr},
                                         {"protocol", nullptr},
                                         {"country", nullptr},
                                         {"city", nullptr},
                                         {"flagEmoji", nullptr},
                                         {"rawConfig", nullptr},
                                         {"tags", nullptr},
                                         {"dnsServers", nullptr},
                                         {"dnsPolicyName", nullptr},
                                         {"dnsPolicyMode", nullptr}},
                                  defaultsFromEmptyMap},
                      FromMapCase{"LowercaseProtocolNameGivesSingBox",
                                  VpnMap{{"protocol", "wireguard"}}, defaultsFromEmptyMap},
                      FromMapCase{"LabelAsProtocolGivesSingBox", VpnMap{{"protocol", "WireGuard"}},
                                  defaultsFromEmptyMap},
                      FromMapCase{"NonTextProtocolGivesSingBox", VpnMap{{"protocol", 7}},
                                  defaultsFromEmptyMap},
                      FromMapCase{"ExactMemberNameSelectsProtocol",
                                  VpnMap{{"protocol", "wireGuard"}},
                                  [] {
                                    VpnProfile p = defaultsFromEmptyMap();
                                    p.protocol = VpnProtocol::wireGuard;
                                    return p;
                                  }},
                      FromMapCase{
                          "DnsServersKeepNonBlankTextsUntrimmed",
                          VpnMap{{"dnsServers", VpnMap::array({"1.1.1.1", "  ", 5, " 8.8.8.8"})}},
                          [] {
                            VpnProfile p = defaultsFromEmptyMap();
                            p.dnsServers = {"1.1.1.1", " 8.8.8.8"};
                            return p;
                          }},
                      FromMapCase{"TagsKeepTextElementsInOrder",
                                  VpnMap{{"tags", VpnMap::array({"b", 1, nullptr, "a", true, ""})}},
                                  [] {
                                    // Only the kind of an element counts for tags, so 1, null and
                                    // true are skipped while the empty text stays, unlike a blank
                                    // DNS server.
                                    VpnProfile p = defaultsFromEmptyMap();
                                    p.tags = {"b", "a", ""};
                                    return p;
                                  }},
                      FromMapCase{
                          "EmptyTextsAreKeptNotDefaulted",
                          VpnMap{{"name", ""}, {"country", ""}, {"city", ""}, {"flagEmoji", ""}},
                          [] {
                            // Starts from a bare profile, not from the defaults helper, because
                            // name, country and city must stay empty. The flag is the one text
                            // with a non-empty initialiser and has to be cleared by hand.
                            VpnProfile p;
                            p.flagEmoji = "";
                            return p;
                          }},
                      FromMapCase{"UnknownKeysAreIgnored",
                                  VpnMap{
                                      {"id", "a"}, {"extra", VpnMap::object()}, {"timeoutMs", 1}},
                                  [] {
                                    // The extra keys have values of other kinds, an object and a
                                    // number, and must neither throw nor change a field.
                                    VpnProfile p = defaultsFromEmptyMap();
                                    p.id = "a";
                                    return p;
                                  }},
                      FromMapCase{"FullMapRoundTrips",
                                  VpnMap{{"id", "srv-1"},
                                         {"name", "Frankfurt 1"},
                                         {"protocol", "openVpn"},
                                         {"country", "DE"},
                                         {"city", "Frankfurt"},
                                         {"flagEmoji", "DE"},
                                         {"rawConfig", "client\n"},
                                         {"tags", VpnMap::array({"backend"})},
                                         {"dnsServers", VpnMap::array({"10.0.0.1"})},
                                         {"dnsPolicyName", "strict"},
                                         {"dnsPolicyMode", "tunnel"}},
                                  [] {
                                    // Sets every field, both policy texts included, so a key that
                                    // fromMap forgets to read shows up as a difference.
                                    return VpnProfile{.id = "srv-1",
                                                      .name = "Frankfurt 1",
                                                      .protocol = VpnProtocol::openVpn,
                                                      .country = "DE",
                                                      .city = "Frankfurt",
                                                      .flagEmoji = "DE",
                                                      .rawConfig = "client\n",
                                                      .tags = {"backend"},
                                                      .dnsServers = {"10.0.0.1"},
                                                      .dnsPolicyName = "strict",
                                                      .dnsPolicyMode = "tunnel"};
                                  }}),
    [](const auto &info) { return info.param.name; });

// Spells the defaults out as literals, so a change to the shared constants in the header fails
// here.
TEST(VpnProfileFromMapTest, EmptyMapDefaultsMatchTheirTexts) {
  VpnProfile p = VpnProfile::fromMap(VpnMap::object());
  EXPECT_EQ(p.id, "");
  EXPECT_EQ(p.name, "Imported profile");
  EXPECT_EQ(p.protocol, VpnProtocol::singBox);
  EXPECT_EQ(p.country, "Unknown");
  EXPECT_EQ(p.city, "Unknown");
  EXPECT_EQ(p.flagEmoji, "\U0001F3F3\uFE0F");
  EXPECT_EQ(p.rawConfig, "");
  EXPECT_TRUE(p.tags.empty());
  EXPECT_TRUE(p.dnsServers.empty());
  EXPECT_EQ(p.dnsPolicyName, std::nullopt);
  EXPECT_EQ(p.dnsPolicyMode, std::nullopt);
  EXPECT_FALSE(p.hasConfig());
}

TEST(VpnProfileFromMapTest, PresentValueOfWrongKindIsATypeError) {
  const std::pair<std::string, VpnMap> cases[] = {
      {"id", 12},
      {"name", true},
      {"country", VpnMap::array()},
      {"city", 1.5},
      {"flagEmoji", VpnMap::object()},
      {"rawConfig", 0},
      {"tags", "backend"},
      {"tags", VpnMap::object()},
      {"dnsServers", "1.1.1.1"},
      {"dnsPolicyName", 3},
      {"dnsPolicyMode", false},
  };
  for (const auto &[key, value] : cases) {
    // Each map starts out valid, so the one replaced or added key is the only possible cause of
    // the exception. For the "id" case the assignment overwrites "x" with 12.
    VpnMap map = {{"id", "x"}};
    map[key] = value;
    EXPECT_THROW(VpnProfile::fromMap(map), VpnTypeError) << map.dump();
  }
}

TEST(VpnProfileFromMapTest, NonMapIsATypeError) {
  // Null as a whole is refused, although a null under a single key counts as absent.
  for (const VpnMap &value : {VpnMap(nullptr), VpnMap::array({1}), VpnMap("profile")}) {
    EXPECT_THROW(VpnProfile::fromMap(value), VpnTypeError) << value.dump();
  }
}

TEST(VpnProfileToMapTest, KeysInWireOrderWithoutPolicy) {
  VpnMap map = sampleProfile().toMap();
  std::vector<std::string> keys;
  // Collects the keys in iteration order, so the comparison below fails on a moved key as well as
  // on a missing one.
  for (const auto &item : map.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "protocol", "country", "city",
                                            "flagEmoji", "rawConfig", "tags", "dnsServers"}));
  EXPECT_EQ(map["protocol"], "wireGuard");
  EXPECT_EQ(map["tags"], VpnMap::array({"backend", "backend-server-id:42"}));
  EXPECT_EQ(map["dnsServers"], VpnMap::array({"1.1.1.1", "9.9.9.9"}));
}

TEST(VpnProfileToMapTest, PolicyKeysOnlyWhenSetAndLast) {
  struct Case {
    std::optional<std::string> policyName;
    std::optional<std::string> policyMode;
    std::vector<std::string> trailingKeys;
  };
  // The last row shows that an empty text counts as set: both keys are written, and only nullopt
  // leaves a key out.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"strict", std::nullopt, {"dnsPolicyName"}},
      {std::nullopt, "tunnel", {"dnsPolicyMode"}},
      {"strict", "tunnel", {"dnsPolicyName", "dnsPolicyMode"}},
      {"", "", {"dnsPolicyName", "dnsPolicyMode"}},
  };
  for (const Case &c : cases) {
    VpnProfile profile = sampleProfile();
    profile.dnsPolicyName = c.policyName;
    profile.dnsPolicyMode = c.policyMode;
    VpnMap map = profile.toMap();
    // Nine keys are written for every profile, so a profile with both policies has 11. Checking
    // the size first ends the test before the position-based loop runs on a map of another shape.
    ASSERT_EQ(map.size(), 9 + c.trailingKeys.size()) << map.dump();
    std::vector<std::string> trailing;
    size_t index = 0;
    for (const auto &item : map.items()) {
      // Positions 0 to 8 belong to the fixed keys; whatever follows must be the policy keys in
      // their expected order.
      if (index++ >= 9) trailing.push_back(item.key());
      // An unset policy must be left out altogether and not written as null.
      EXPECT_FALSE(item.value().is_null()) << item.key();
    }
    EXPECT_EQ(trailing, c.trailingKeys);
    // Reading the map back must restore the difference between an unset policy and an empty one.
    EXPECT_EQ(VpnProfile::fromMap(map), profile);
  }
}

TEST(VpnProfileTest, HasConfigOnlyWithNonBlankRawConfig) {
  // The third text is a non-breaking space followed by a byte-order mark, so blankness has to
  // reach beyond ASCII. The last one shows that surrounding line breaks do not hide real content.
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"  \n\r\n\t ", false},    {"\xC2\xA0\xEF\xBB\xBF", false},
      {"x", true}, {"\n[Interface]\n", true},
  };
  for (const auto &[raw, expected] : cases) {
    VpnProfile profile;
    profile.rawConfig = raw;
    EXPECT_EQ(profile.hasConfig(), expected) << raw;
  }
}

TEST(VpnProfileTest, EveryFieldTakesPartInEqualityAndHash) {
  using Change = std::function<void(VpnProfile &)>;
  // One change for each field, so a new field needs a row here. The policy name row goes from
  // unset to empty text, which tells apart two states that both hold no characters.
  const std::pair<std::string, Change> changes[] = {
      {"id", [](VpnProfile &p) { p.id = "srv-2"; }},
      {"name", [](VpnProfile &p) { p.name += "!"; }},
      {"protocol", [](VpnProfile &p) { p.protocol = VpnProtocol::openVpn; }},
      {"country", [](VpnProfile &p) { p.country = "FR"; }},
      {"city", [](VpnProfile &p) { p.city = "Paris"; }},
      {"flagEmoji", [](VpnProfile &p) { p.flagEmoji = "FR"; }},
      {"rawConfig", [](VpnProfile &p) { p.rawConfig += " "; }},
      {"tag order",
       [](VpnProfile &p) {
         // Swaps the tags in a vector copy and assigns the whole list back, which leaves the same
         // tags in another order.
         std::vector<std::string> tags = p.tags.toVector();
         std::swap(tags[0], tags[1]);
         p.tags = tags;
       }},
      {"dns server order", [](VpnProfile &p) { std::swap(p.dnsServers[0], p.dnsServers[1]); }},
      {"policy name present", [](VpnProfile &p) { p.dnsPolicyName = ""; }},
      {"policy mode present", [](VpnProfile &p) { p.dnsPolicyMode = "x"; }},
  };
  const VpnProfile base = sampleProfile();
  EXPECT_EQ(base, sampleProfile());
  // Two separately built equal profiles must hash alike, or an unordered container could not find
  // a stored profile again.
  EXPECT_EQ(std::hash<VpnProfile>{}(base), std::hash<VpnProfile>{}(sampleProfile()));
  // Seeded with the hash of the base, so a change that leaves the hash as it was adds nothing and
  // lowers the final count.
  std::unordered_set<size_t> hashes = {std::hash<VpnProfile>{}(base)};
  for (const auto &[what, change] : changes) {
    // Works on a fresh copy each time; changes that piled up would hide a field missing from the
    // comparison.
    VpnProfile other = base;
    change(other);
    EXPECT_NE(other, base) << what;
    hashes.insert(std::hash<VpnProfile>{}(other));
  }
  // Not guaranteed in general, but a collision here means a field is left out.
  EXPECT_EQ(hashes.size(), std::size(changes) + 1);
}

}  // namespace
}  // namespace corvane::domain
