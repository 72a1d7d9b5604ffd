/*
 * Checks what a server shows about itself, all of it worked out from the tags, country and city of
 * its profile. Tables of tags and expected texts walk down the order of preference of each name,
 * from the best source to the last fallback. Further tests cover the region key, copying with
 * changes and the latency label. The last one compares the text casing helpers with Qt, because
 * name comparison and country lookup rest on them.
 */
#include "client/app/home/servers/vpn_server.h"

#include <gtest/gtest.h>

#include <QString>

#include "client/app/home/servers/server_text.h"
#include "client/app/home/servers/tests/server_fixtures.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

using testing::makeServer;

// One row of the naming tables. The tables share it, and each test decides which of the server's
// names is compared with expected.
struct NameCase {
  const char *name;
  std::vector<std::string> tags;
  std::string city;
  std::string country;
  std::string expected;
};

// An exact server prefers its server name, other rows prefer the location name, and either falls
// back to the other name before the city. A tag with an empty value counts as missing, so the last
// case passes over the server name and gives "Lyon".
TEST(VpnServerNamesTest, DisplayName) {
  const std::vector<NameCase> cases = {
      {"exact server: its server name",
       {"backend-location-kind:server", "backend-location-name:Frankfurt",
        "backend-server-name:de-fra-01"},
       "Frankfurt",
       "DE",
       "de-fra-01"},
      {"exact server without a server name: location name",
       {"backend-location-kind:server", "backend-location-name:Frankfurt"},
       "City",
       "DE",
       "Frankfurt"},
      {"location: location name before server name",
       {"backend-location-kind:region", "backend-server-name:srv", "backend-location-name:Berlin"},
       "City",
       "DE",
       "Berlin"},
      {"location with only a server name", {"backend-server-name:srv"}, "City", "DE", "srv"},
      {"no names: the city", {"backend"}, "Paris", "FR", "Paris"},
      {"an empty name names nothing",
       {"backend-location-kind:server", "backend-server-name:", "backend-location-name:Lyon"},
       "City",
       "FR",
       "Lyon"},
  };
  for (const NameCase &c : cases) {
    EXPECT_EQ(makeServer("p", c.tags, c.city, c.country).displayName(), c.expected) << c.name;
  }
}

TEST(VpnServerNamesTest, SubtitleAndGroupName) {
  // City is left empty and country is a bare code, so a fallback to the profile's country shows as
  // "DE". The import marker wins over the country name tag here: "Germany" does not appear in the
  // first case.
  const std::vector<NameCase> subtitles = {
      {"imported",
       {"developer-import", "backend-country-name:Germany"},
       "",
       "DE",
       "DE · Imported config"},
      {"country name",
       {"backend-country-name:Germany", "backend-region-name:Hesse"},
       "",
       "DE",
       "Germany"},
      {"region name", {"backend-region-name:Hesse"}, "", "DE", "Hesse"},
      {"profile country", {}, "", "DE", "DE"},
  };
  for (const NameCase &c : subtitles) {
    EXPECT_EQ(makeServer("p", c.tags, c.city, c.country).subtitle(), c.expected) << c.name;
  }

  // Access pools come before all else, and at most two are shown: of Pro, Free and Trial the third
  // is left out. The import marker is looked at after the country and region tags, unlike in the
  // subtitle.
  const std::vector<NameCase> groups = {
      {"first two access pools",
       {"backend-group-name:Pro", "backend-country-name:Germany", "backend-group-name:Free",
        "backend-group-name:Trial"},
       "",
       "DE",
       "Pro, Free"},
      {"one access pool", {"backend-group-name:Pro"}, "", "DE", "Pro"},
      {"country name",
       {"backend-country-name:Germany", "backend-region-name:Hesse"},
       "",
       "DE",
       "Germany"},
      {"region name", {"backend-region-name:Hesse", "backend-region-label:EU"}, "", "DE", "Hesse"},
      {"region label", {"backend-region-label:EU"}, "", "DE", "EU"},
      {"imported", {"developer-import", "backend"}, "", "DE", "Imported configs"},
      {"backend profile: its country", {"backend"}, "", "DE", "DE"},
      {"anything else", {}, "", "DE", "Profiles"},
  };
  for (const NameCase &c : groups) {
    EXPECT_EQ(makeServer("p", c.tags, c.city, c.country).groupName(), c.expected) << c.name;
  }
  // The pool name itself has no fallback, while groupName() would return the country for the same
  // profile.
  EXPECT_EQ(makeServer("p", {"backend"}).accessPoolName(), std::nullopt);
}

// The city is shown unless an exact server's region has the same name as the city. Blanks and case
// do not count in that comparison: " paris " equals "PARIS", which gives "fr-01", whereas Lyon
// differs from Paris and the city stays.
TEST(VpnServerNamesTest, DashboardLocationName) {
  const std::vector<NameCase> cases = {
      {"location: the city",
       {"backend-location-kind:region", "backend-server-name:srv"},
       "Paris",
       "FR",
       "Paris"},
      {"exact server in a region named like its city: its display name",
       {"backend-location-kind:server", "backend-region-name: paris ", "backend-server-name:fr-01"},
       "PARIS",
       "FR",
       "fr-01"},
      {"exact server in another region: the city",
       {"backend-location-kind:server", "backend-region-name:Lyon", "backend-server-name:fr-01"},
       "Paris",
       "FR",
       "Paris"},
      {"non-ASCII names fold too",
       {"backend-location-kind:server", "backend-region-name:ZÜRICH", "backend-server-name:ch-1"},
       "Zürich",
       "CH",
       "ch-1"},
  };
  for (const NameCase &c : cases) {
    EXPECT_EQ(makeServer("p", c.tags, c.city, c.country).dashboardLocationName(), c.expected)
        << c.name;
  }
}

// The country code is trimmed and put in capitals for the lookup: " gb " finds GB, and the table's
// name beats the tag "Britain". Those changes stay inside the lookup. If nothing else names the
// country, the stored text comes back untouched, blanks included, as " it " shows.
TEST(VpnServerNamesTest, CountryName) {
  const std::vector<NameCase> cases = {
      {"code in the table wins over the tag",
       {"backend-country-name:Britain"},
       "",
       " gb ",
       "United Kingdom"},
      {"UK too", {}, "", "uk", "United Kingdom"},
      {"US", {}, "", "US", "United States"},
      {"unknown code: country name tag",
       {"backend-country-name:Italy", "backend-region-name:Lazio"},
       "",
       "IT",
       "Italy"},
      {"unknown code: region name tag", {"backend-region-name:Lazio"}, "", "IT", "Lazio"},
      {"unknown code: as stored", {}, "", " it ", " it "},
  };
  for (const NameCase &c : cases) {
    EXPECT_EQ(makeServer("p", c.tags, c.city, c.country).countryName(), c.expected) << c.name;
  }
}

TEST(VpnServerTest, KindsAndRegionKey) {
  const VpnServer region = makeServer(
      "r", {"backend-location-kind:region", "backend-region-slug:de", "backend-region-id:7"});
  EXPECT_TRUE(region.isRegionLocation());
  EXPECT_FALSE(region.isExactServer());
  // Both a slug and an id are present; the slug is preferred. The exact server below has just the
  // id and gets "id:7".
  EXPECT_EQ(region.regionGroupKey(), "slug:de");

  const VpnServer exact = makeServer(
      "s", {"backend-location-kind:server", "backend-region-id:7", "backend-category-only"});
  EXPECT_TRUE(exact.isExactServer());
  EXPECT_TRUE(exact.isCategoryOnly());
  EXPECT_EQ(exact.locationKind(), "server");
  EXPECT_EQ(exact.regionGroupKey(), "id:7");

  EXPECT_EQ(makeServer("i", {"backend"}).regionGroupKey(), std::nullopt);
  // An empty slug must not yield the key "slug:", or servers without a region would all share one
  // group.
  EXPECT_EQ(makeServer("e", {"backend-region-slug:"}).regionGroupKey(), std::nullopt);
}

TEST(VpnServerTest, CopyWithKeepsWhatIsNotGiven) {
  VpnServer server = makeServer("p", {});
  server.latencyMs = 40;
  // Latency is not passed, so the 40 ms stay.
  EXPECT_EQ(server.copyWith(ServerHealthStatus::online).latencyMs, 40);
  // An empty inner optional is a value that was given: it clears the latency. Leaving the argument
  // out would keep it, so the two must not be confused.
  const VpnServer cleared = server.copyWith(ServerHealthStatus::checking, std::optional<int>());
  EXPECT_EQ(cleared.latencyMs, std::nullopt);
  EXPECT_EQ(cleared.health, ServerHealthStatus::checking);
  EXPECT_EQ(cleared.profile, server.profile);
}

TEST(VpnServerTest, LatencyLabel) {
  // The brackets tell a looked-up text from one built in the code, such as "23ms".
  const ServerTextLookup texts = [](std::string_view key) { return "<" + std::string(key) + ">"; };
  struct Case {
    std::optional<int> latency;
    ServerHealthStatus health;
    std::string expected;
  };
  // A measured latency beats the health: 23 with pingUnavailable still reads "23ms". Zero is a
  // measurement too and must not be taken for a missing one. Without a latency, ready and online
  // share one text.
  const std::vector<Case> cases = {
      {0, ServerHealthStatus::online, "0ms"},
      {23, ServerHealthStatus::pingUnavailable, "23ms"},
      {std::nullopt, ServerHealthStatus::noConfig, "<serverNoConfig>"},
      {std::nullopt, ServerHealthStatus::checking, "<checkingLabel>"},
      {std::nullopt, ServerHealthStatus::pingUnavailable, "<serverNoPing>"},
      {std::nullopt, ServerHealthStatus::ready, "<serverReady>"},
      {std::nullopt, ServerHealthStatus::online, "<serverReady>"},
  };
  for (const Case &c : cases) {
    VpnServer server = makeServer("p", {});
    server.latencyMs = c.latency;
    server.health = c.health;
    EXPECT_EQ(server.latencyLabel(texts), c.expected) << memberName(c.health);
  }
}

// ASCII texts take a shorter way than the others; both must case as Qt does.
TEST(ServerTextTest, CasesAsUnicodeDoes) {
  // The plain strings include blanks at both ends and characters next to the letters in ASCII,
  // such as @ [ ` {, which a range check off by one would change. The escaped strings hold bytes
  // beyond ASCII and so take the longer way.
  for (const std::string &text :
       {std::string(), std::string("  Frankfurt am Main "), std::string("de-FRA_1 @[`{~"),
        std::string("\tUS\n"), std::string("\xC3\x84rhus \xC3\x9F"),
        std::string("\xD8\xAF\xD8\xA8\xD9\x8A Dubai"), std::string("\xE2\x80\x89ist\xC4\xB0")}) {
    SCOPED_TRACE(text);
    const std::string_view trimmed = domain::trimWhitespace(text);
    const QString whole = QString::fromStdString(text);
    // The expected text is cut with the project's own trimming, so Qt is the measure for casing
    // alone. The size is passed along because a view need not end in a zero byte.
    const QString cut = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
    // lowerText() keeps the blanks around the text, so it is compared with the whole string; the
    // other two are compared with the cut one.
    EXPECT_EQ(lowerText(text), whole.toLower().toStdString());
    EXPECT_EQ(trimmedLowerText(text), cut.toLower().toStdString());
    EXPECT_EQ(trimmedUpperText(text), cut.toUpper().toStdString());
  }
}

}  // namespace
}  // namespace corvane::home
