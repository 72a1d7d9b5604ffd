/*
 * Checks how the client's list of API base addresses is built and used: raw text is normalised
 * into QUrls, settings make the starting list, discovery puts new addresses in front, and
 * resolveWithBase joins a base with a path and a query. The larger suites are tables, where a
 * struct holds input and expected text and one TEST_P body runs each row. A row's name becomes the
 * test's suffix, so it must be unique in its table and hold only letters, digits and underscores.
 * Comparisons go through addressText, so the order and exact spelling of the addresses are tested
 * too.
 */
#include "client/app/api/corvane_api_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::api {
namespace {

using ::testing::ElementsAreArray;

// Keeps order and duplicates, so ElementsAreArray on the result also catches a swapped or repeated
// address, and a mismatch prints as readable text.
std::vector<std::string> texts(const std::vector<QUrl> &urls) {
  std::vector<std::string> result;
  for (const QUrl &url : urls) result.push_back(CorvaneApiConfig::addressText(url));
  return result;
}

// Asked from the code under test, so the tables stay right if the production address changes. The
// seed fallback is written out instead, in the settings table and in the fromEnvironment test, and
// has to be edited in both.
std::string production() {
  return CorvaneApiConfig::addressText(CorvaneApiConfig::productionBaseUri());
}

struct NormalizeCase {
  std::string name;
  std::vector<std::string> input;
  std::vector<std::string> expected;
};

class NormalizeBaseUrisTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeBaseUrisTest, KeepsOnlyValidAddressesInOrder) {
  EXPECT_THAT(texts(CorvaneApiConfig::normalizeBaseUris(GetParam().input)),
              ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NormalizeBaseUrisTest,
    ::testing::Values(
        NormalizeCase{"LoopbackHttpKeepsPortDropsTrailingSlash",
                      {"http://localhost:8080/api/v1/"},
                      {"http://localhost:8080/api/v1"}},
        NormalizeCase{
            "LoopbackRanges",
            {"http://127.0.0.1/api", "http://127.8.9.10:81/api", "http://[::1]:9000/api"},
            {"http://127.0.0.1/api", "http://127.8.9.10:81/api", "http://[::1]:9000/api"}},
        NormalizeCase{"PlainHttpOffLoopbackDropped",
                      {"http://10.0.2.2/api/v1", "http://192.168.1.5/api", "http://example.com/api",
                       "http://localhost.example.com/api", "http://127.0.0.1.example.com/api"},
                      {}},
        NormalizeCase{"UserInfoQueryFragmentDropped",
                      {"https://user:pw@api.example.com/api/v1",
                       "https://api.example.com/api/v1?x=1", "https://api.example.com/api/v1?",
                       "https://api.example.com/api/v1#", "https://api.example.com/api/v1#top"},
                      {}},
        NormalizeCase{"NotAnApiAddressDropped",
                      {"", "   ", "ftp://api.example.com/x", "api.example.com/api", "https:///api",
                       "not a url", "https://exa mple.com/"},
                      {}},
        NormalizeCase{"SameAddressOnce",
                      {"  https://API.Example.com/api/v1/  ", "https://api.example.com/api/v1",
                       "HTTPS://api.example.com:443/api/v1"},
                      {"https://api.example.com/api/v1"}},
        NormalizeCase{
            "OnlyOneTrailingSlashRemoved",
            {"https://a.example.com/api/v1//", "https://b.example.com/", "https://c.example.com"},
            {"https://a.example.com/api/v1/", "https://b.example.com/", "https://c.example.com"}},
        NormalizeCase{"HttpsAnyHostKeepsNonDefaultPort",
                      {"https://10.0.2.2:8443/api"},
                      {"https://10.0.2.2:8443/api"}}),
    [](const auto &info) { return info.param.name; });

// Four pieces go in and two addresses come out: the empty piece between the two commas and the
// plain http one vanish, and the rest are trimmed and lose their trailing slash as in
// normalizeBaseUris.
TEST(CorvaneApiConfigTest, ParseUriListSplitsAtEveryComma) {
  EXPECT_THAT(texts(CorvaneApiConfig::parseUriList(
                  " https://a.example.com/api,,http://example.com/x , https://b.example.com/api/")),
              ElementsAreArray({"https://a.example.com/api", "https://b.example.com/api"}));
}

// base and fallbacks are raw setting text, not yet validated; fallbacks is a comma-separated list.
// The first entry of expected is the address that leads.
struct SettingsCase {
  std::string name;
  std::string base;
  std::string fallbacks;
  std::vector<std::string> expected;
};

class FromSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(FromSettingsTest, BuildsTheStartingList) {
  const CorvaneApiConfig config =
      CorvaneApiConfig::fromSettings(GetParam().base, GetParam().fallbacks);
  EXPECT_THAT(texts(config.baseUris()), ElementsAreArray(GetParam().expected));
  // No key is stored before a discovery has taken place. discoveryKey() is a different call that
  // does have an answer then, as the EmptyListChangesNothing row further down shows.
  EXPECT_FALSE(config.discoveryKeyUri().has_value());
}

// The seed fallback joins only when the base is production and the fallback text is empty. Given
// fallbacks take the seed's place, and a text of blanks counts as none. An invalid base is
// replaced by production, without the seed, if no fallback is given; otherwise the first valid
// fallback leads and production isn't added.
INSTANTIATE_TEST_SUITE_P(
    Settings, FromSettingsTest,
    ::testing::Values(SettingsCase{"ProductionGetsTheSeedFallback",
                                   production(),
                                   "",
                                   {production(), "https://edge.corvane-net.com/api/v1"}},
                      SettingsCase{"ExplicitFallbacksReplaceTheSeeds",
                                   production(),
                                   "https://b.example.com/api, http://example.com/x",
                                   {production(), "https://b.example.com/api"}},
                      SettingsCase{"OtherBaseAlone",
                                   "https://staging.example.com/api/v1/",
                                   "  ",
                                   {"https://staging.example.com/api/v1"}},
                      SettingsCase{"InvalidBaseFallsBackToProductionAlone",
                                   "http://example.com/api",
                                   "",
                                   {production()}},
                      SettingsCase{"InvalidBaseLetsFirstFallbackLead",
                                   "http://example.com/api",
                                   "https://b.example.com/api,https://c.example.com/api",
                                   {"https://b.example.com/api", "https://c.example.com/api"}}),
    [](const auto &info) { return info.param.name; });

TEST(CorvaneApiConfigTest, FromEnvironmentIsTheProductionPairByDefault) {
  // Must equal the ProductionGetsTheSeedFallback row. The explicit std::string gives both elements
  // one type, without which the initializer-list overload of ElementsAreArray can't deduce its
  // argument.
  EXPECT_THAT(texts(CorvaneApiConfig::fromEnvironment().baseUris()),
              ElementsAreArray({production(), std::string("https://edge.corvane-net.com/api/v1")}));
}

struct DiscoveryCase {
  std::string name;
  std::string buildBase;
  // Each inner brace pair is one round of discovery: KeyOutlivesRepeatedDiscovery has two rounds
  // of one address, EmptyListChangesNothing one round with no address.
  std::vector<std::vector<std::string>> discoveries;  // applied one after another
  std::vector<std::string> expected;
};

class DiscoveredBaseUrisTest : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveredBaseUrisTest, LeadsWithDiscoveredAddresses) {
  const auto &param = GetParam();
  // The seed given here turns up in the expected list of the empty round alone, which shows that a
  // discovery with addresses replaces the starting fallbacks instead of going in front of them.
  CorvaneApiConfig config =
      CorvaneApiConfig::fromSettings(param.buildBase, "https://seed.example.com/api");
  const CorvaneApiConfig original = config;
  for (const auto &list : param.discoveries) {
    // Every round starts from the config the last one returned, so whatever a config must remember
    // across discoveries has to travel inside it.
    config = config.withDiscoveredBaseUris(CorvaneApiConfig::normalizeBaseUris(list));
  }
  EXPECT_THAT(texts(config.baseUris()), ElementsAreArray(param.expected));
  // The key stays the address the build started with, whichever address leads now. If it followed
  // the leading address, it would change with each discovery.
  EXPECT_EQ(CorvaneApiConfig::addressText(config.discoveryKey()), param.buildBase);
  // empty() is tested first because back() on an empty vector is undefined.
  if (param.discoveries.empty() || param.discoveries.back().empty()) {
    EXPECT_EQ(config, original);
  }
}

// A production build keeps its own address at the end as a last resort, unless the discovered list
// already names it, in which case the list's order stands. Other builds append nothing. In the
// two-round row the first round's address is gone at the end, yet production is still appended, so
// the config knows its build base even after that base has lost first place.
INSTANTIATE_TEST_SUITE_P(
    Discovery, DiscoveredBaseUrisTest,
    ::testing::Values(
        DiscoveryCase{"ProductionStaysLastResort",
                      production(),
                      {{"https://a.example.com/api", "https://b.example.com/api"}},
                      {"https://a.example.com/api", "https://b.example.com/api", production()}},
        DiscoveryCase{"ProductionAlreadyListedNotAppended",
                      production(),
                      {{production(), "https://a.example.com/api"}},
                      {production(), "https://a.example.com/api"}},
        DiscoveryCase{"OtherBuildAppendsNothing",
                      "https://staging.example.com/api",
                      {{"https://a.example.com/api"}},
                      {"https://a.example.com/api"}},
        DiscoveryCase{"KeyOutlivesRepeatedDiscovery",
                      production(),
                      {{"https://a.example.com/api"}, {"https://b.example.com/api"}},
                      {"https://b.example.com/api", production()}},
        DiscoveryCase{"EmptyListChangesNothing",
                      "https://staging.example.com/api",
                      {{}},
                      {"https://staging.example.com/api", "https://seed.example.com/api"}}),
    [](const auto &info) { return info.param.name; });

struct ResolveCase {
  std::string name;
  std::string base;
  std::string path;
  // A key without a value removes that key from the query the path brings along, and adds nothing
  // if the path doesn't have it.
  CorvaneQueryParameters query;
  std::string expected;
};

class ResolveWithBaseTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveWithBaseTest, BuildsTheRequestUrl) {
  const auto &param = GetParam();
  EXPECT_EQ(CorvaneApiConfig::addressText(CorvaneApiConfig::resolveWithBase(
                QUrl(QString::fromStdString(param.base)), param.path, param.query)),
            param.expected);
}

// In the override row the path brings a=1, b=2 and c=3; b takes the given 9, c is dropped by its
// null, and d never appears, which leaves a=1&b=9. Values are encoded in full, so "+", blank, "&"
// and "=" become %2B, %20, %26 and %3D and can't be read as separators. An absolute URL as path
// sets the base and its prefix aside but keeps its own query, with given keys added after it.
INSTANTIATE_TEST_SUITE_P(
    Urls, ResolveWithBaseTest,
    ::testing::Values(
        ResolveCase{"PathUnderPrefixWithQuery",
                    "https://h.example.com/api/v1",
                    "/network/visitor",
                    {{"purpose", "display"}},
                    "https://h.example.com/api/v1/network/visitor?purpose=display"},
        ResolveCase{"OneSlashBetween",
                    "https://h.example.com/api/v1/",
                    "network",
                    {},
                    "https://h.example.com/api/v1/network"},
        ResolveCase{"NoPrefix", "http://127.0.0.1:8080", "/me", {}, "http://127.0.0.1:8080/me"},
        ResolveCase{"EmptyPathKeepsBase",
                    "https://h.example.com/api/v1",
                    "",
                    {},
                    "https://h.example.com/api/v1"},
        ResolveCase{"GivenKeyOverridesPathQueryAndNullDrops",
                    "https://h.example.com/api",
                    "/x?a=1&b=2&c=3",
                    {{"b", "9"}, {"c", std::nullopt}, {"d", std::nullopt}},
                    "https://h.example.com/api/x?a=1&b=9"},
        ResolveCase{"ValuesFullyEncoded",
                    "https://h.example.com/api",
                    "/search",
                    {{"q", "a+b &c=d"}},
                    "https://h.example.com/api/search?q=a%2Bb%20%26c%3Dd"},
        ResolveCase{"AbsolutePathIgnoresBase",
                    "https://h.example.com/api/v1",
                    "https://node.example.net/prepare?t=1",
                    {{"u", "2"}},
                    "https://node.example.net/prepare?t=1&u=2"},
        ResolveCase{"AbsolutePathKeepsItsQuery",
                    "https://h.example.com/api/v1",
                    "https://node.example.net/prepare?t=1",
                    {},
                    "https://node.example.net/prepare?t=1"}),
    [](const auto &info) { return info.param.name; });

// The loopback exception covers http alone, so a ws URL to the same machine is not secure. It
// takes in the whole 127 range and the IPv6 loopback, not just localhost.
TEST(CorvaneApiConfigTest, OnlyHttpsOrLoopbackHttpIsSecure) {
  struct Case {
    const char *url;
    bool secure;
  };
  for (const Case &c : std::vector<Case>{{"https://example.com/x", true},
                                         {"http://localhost:1/x", true},
                                         {"http://127.0.0.2/x", true},
                                         {"http://[::1]/x", true},
                                         {"http://10.0.2.2/x", false},
                                         {"http://example.com/x", false},
                                         {"ws://127.0.0.1/x", false},
                                         {"file:///etc/passwd", false}}) {
    // Streams the URL because the rows share one test and a bare true/false mismatch wouldn't tell
    // which of them failed.
    EXPECT_EQ(CorvaneApiConfig::isSecureTransportUrl(QUrl(QString::fromLatin1(c.url))), c.secure)
        << c.url;
  }
}

// 443 is the default for https and disappears, while 8080 on http stays. An IPv6 host keeps its
// brackets, without which its colons would run into the port.
TEST(CorvaneApiConfigTest, DisplayTextShowsOnlyNonDefaultPorts) {
  EXPECT_EQ(CorvaneApiConfig::displayText(QUrl("https://h.example.com:443/api")),
            "https://h.example.com/api");
  EXPECT_EQ(CorvaneApiConfig::displayText(QUrl("http://[::1]:8080/api")), "http://[::1]:8080/api");
}

}  // namespace
}  // namespace corvane::api
