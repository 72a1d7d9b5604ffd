/*
 * Pins down how a flat server list becomes the rows of the location list: grouping by region,
 * filtering by text and category, and collecting the category filters. Grouping comes first, and
 * the filter tests work on its result. Rows are written out as short strings, so that order, key
 * and nesting are compared at once. The tables feed in tagged servers built by the shared
 * fixtures; the remaining test covers the label of an empty list.
 */
#include "client/app/home/servers/server_location_groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/home/servers/tests/server_fixtures.h"

namespace corvane::home {
namespace {

using testing::exactServer;
using testing::location;
using testing::makeServer;

// Each row as "key=location id[nested ids]".
std::vector<std::string> describe(const std::vector<ServerLocationGroup> &groups) {
  std::vector<std::string> rows;
  for (const ServerLocationGroup &group : groups) {
    std::string row = group.key + "=" + group.location.profile.id + "[";
    // The comma goes before each id but the first, so a group with two servers reads
    // "slug:de=de[s-de1,s-de2]" and one without any ends in "[]".
    for (size_t i = 0; i < group.servers.size(); ++i) {
      row += (i ? "," : "") + group.servers[i].profile.id;
    }
    rows.push_back(row + "]");
  }
  return rows;
}

using Rows = std::vector<std::string>;

// Rows for locations come first in input order, and exact servers without a location follow. In
// the first case s-orphan leads the input but ends up last, because no location has the slug "jp".
TEST(GroupServersByLocationTest, Cases) {
  struct Case {
    const char *name;
    std::vector<VpnServer> servers;
    // When false, a server tagged as category-only is dropped from the rows; its location stays,
    // even with nothing nested in it.
    bool includeCategoryOnly;
    Rows expected;
  };
  // Keys need not be unique: two locations with slug "de" give two rows with the key "slug:de",
  // and two orphans of "jp" do the same. Code that looks rows up by key has to allow for that. The
  // last case shows the fallbacks: without a slug the region id makes the key, "id:7", and without
  // either the profile id does, "profile:lone".
  const std::vector<Case> cases = {
      {"locations first, exact servers nested, orphans last",
       {exactServer("s-orphan", "jp"), location("de", "de"), exactServer("s-de1", "de"),
        location("fr", "fr"), exactServer("s-fr1", "fr"), exactServer("s-de2", "de")},
       false,
       {"slug:de=de[s-de1,s-de2]", "slug:fr=fr[s-fr1]", "slug:jp=s-orphan[]"}},
      {"two locations with one region slug: both rows, servers nest under the first",
       {location("de-a", "de"), location("de-b", "de"), exactServer("s1", "de")},
       false,
       {"slug:de=de-a[s1]", "slug:de=de-b[]"}},
      {"exact servers of a region without a location: rows of their own, same key",
       {exactServer("s1", "jp"), exactServer("s2", "jp")},
       false,
       {"slug:jp=s1[]", "slug:jp=s2[]"}},
      {"an exact server listed twice is nested once",
       {location("de", "de"), exactServer("s1", "de"), exactServer("s1", "de")},
       false,
       {"slug:de=de[s1]"}},
      {"an exact server listed twice is shown once on its own",
       {exactServer("s1", "jp"), exactServer("s1", "jp")},
       false,
       {"slug:jp=s1[]"}},
      {"category-only servers left out",
       {location("de", "de"), exactServer("s1", "de", {"backend-category-only"})},
       false,
       {"slug:de=de[]"}},
      {"category-only servers kept when asked",
       {location("de", "de"), exactServer("s1", "de", {"backend-category-only"})},
       true,
       {"slug:de=de[s1]"}},
      {"rows without a region: profile keys, region ids",
       {makeServer("imported", {}), makeServer("r7", {"backend-region-id:7"}),
        makeServer("s7", {"backend-location-kind:server", "backend-region-id:7"}),
        makeServer("lone", {"backend-location-kind:server"})},
       false,
       {"profile:imported=imported[]", "id:7=r7[s7]", "profile:lone=lone[]"}},
  };
  for (const Case &c : cases) {
    // Order matters in this comparison, both of the rows and of the ids inside the brackets.
    EXPECT_EQ(describe(groupServersByLocation(c.servers, c.includeCategoryOnly)), c.expected)
        << c.name;
  }
}

// Each test gets a fresh fixture, so the cases start from the same rows: de with s-de1 and s-de2,
// fr with s-fr1, and s-jp1 alone.
class FilterServerLocationGroupsTest : public ::testing::Test {
 protected:
  // Germany with two servers (one of them a streaming server), France with a
  // streaming and gaming server, and a lone exact server of a streaming category.
  std::vector<VpnServer> servers = {
      location("de", "de", "Frankfurt",
               {"backend-country-name:Germany", "backend-category-slug:streaming"}),
      exactServer("s-de1", "de", {"backend-server-name:de-fra-01"}),
      exactServer("s-de2", "de",
                  {"backend-server-name:de-ber-02", "backend-category-slug:streaming",
                   "backend-category-name:Streaming"}),
      location("fr", "fr", "Paris", {"backend-country-name:France"}),
      exactServer("s-fr1", "fr",
                  {"backend-server-name:fr-par-01", "backend-category-slug:gaming",
                   "backend-category-slug:streaming", "backend-category-name:Gaming"}),
      exactServer("s-jp1", "jp",
                  {"backend-server-name:jp-tyo-01", "backend-category-slug:streaming"}),
  };
  // Must stay declared below servers, since members are initialised in order of declaration and
  // this one reads that list.
  std::vector<ServerLocationGroup> groups = groupServersByLocation(servers);
};

// Without a category the rows keep their region keys and nesting. A match on the location keeps
// all its servers: "paris" fits the fr location but not the name fr-par-01, and s-fr1 stays. A
// match on nested servers alone keeps just those: "ber-02" leaves s-de2 and drops s-de1.
TEST_F(FilterServerLocationGroupsTest, WithoutCategory) {
  struct Case {
    const char *name;
    // Absent and empty both mean that no category is chosen; the last case covers the empty
    // string.
    std::optional<std::string> category;
    // Blanks around the query and its capitals do not count: "  gERMan " is matched like "german",
    // a part of the country name Germany on the de location.
    std::string query;
    Rows expected;
  };
  const std::vector<Case> cases = {
      {"empty query keeps everything",
       std::nullopt,
       "",
       {"slug:de=de[s-de1,s-de2]", "slug:fr=fr[s-fr1]", "slug:jp=s-jp1[]"}},
      {"blanks and capitals around a country name",
       std::nullopt,
       "  gERMan ",
       {"slug:de=de[s-de1,s-de2]"}},
      {"a query matching one nested server keeps only that one",
       std::nullopt,
       "ber-02",
       {"slug:de=de[s-de2]"}},
      {"a matching location keeps all its servers", std::nullopt, "paris", {"slug:fr=fr[s-fr1]"}},
      {"no match drops everything", std::nullopt, "nowhere", {}},
      {"an empty category is no category", std::string(), "tyo", {"slug:jp=s-jp1[]"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(describe(filterServerLocationGroups(groups, c.category, c.query)), c.expected)
        << c.name;
  }
}

// With a category the result is flat: each member becomes a row of its own, keyed by profile id,
// with nothing nested. The query is still tried on the location the member was grouped under.
// "germany" thus brings s-de2, while s-de1 stays out because it lacks the streaming tag.
TEST_F(FilterServerLocationGroupsTest, WithCategory) {
  struct Case {
    const char *name;
    // A server may belong to several categories: s-fr1 carries both slugs and turns up for
    // "streaming" as well as for "gaming".
    std::string category;
    std::string query;
    Rows expected;
  };
  const std::vector<Case> cases = {
      // The region row carries the category tag but is never a member.
      {"empty query: every member as its own row, in input order",
       "streaming",
       "",
       {"profile:s-de2=s-de2[]", "profile:s-fr1=s-fr1[]", "profile:s-jp1=s-jp1[]"}},
      {"the row's location matching the query brings its members",
       "streaming",
       "germany",
       {"profile:s-de2=s-de2[]"}},
      {"a member matching on its own name", "streaming", "TYO", {"profile:s-jp1=s-jp1[]"}},
      {"another category", "gaming", "", {"profile:s-fr1=s-fr1[]"}},
      {"unknown category", "news", "", {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(describe(filterServerLocationGroups(groups, c.category, c.query)), c.expected)
        << c.name;
  }
}

// A category tag alone does not make a member; the row must also stand for one particular server.
// The region row fails although it carries a server slug, and so does the location whose selection
// is left to the backend.
TEST(ServerCategoryMembershipTest, Cases) {
  struct Case {
    const char *name;
    VpnServer server;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"exact server pinned by slug", exactServer("s", "de", {"backend-category-slug:tv"}), true},
      {"exact server pinned by id",
       makeServer("s", {"backend-location-kind:server", "backend-selection:manual",
                        "backend-server-id:12", "backend-category-slug:tv"}),
       true},
      {"no category", exactServer("s", "de"), false},
      {"region row with category tags",
       location("r", "de", "", {"backend-category-slug:tv", "backend-server-slug:x"}), false},
      {"location that lets the backend choose",
       makeServer("l", {"backend-selection:auto", "backend-category-slug:tv",
                        "backend-filter-selection-mode:auto"}),
       false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hasServerCategoryMembership(c.server), c.expected) << c.name;
  }
}

// Slugs and names are paired by their position in the tags: in s1 "apps" goes with "apps first"
// and "bulk" with "Bulk". For a slug already named, the later "Other name" of s2 is ignored. The
// second slug of s2, "zeta", has no second name and therefore names itself. The slug on the region
// row yields no filter.
TEST(ServerCategoriesTest, PairsSlugsWithNamesOncePerSlugSortedByCodeUnits) {
  const std::vector<VpnServer> servers = {
      exactServer("s1", "de",
                  {"backend-category-slug:apps", "backend-category-slug:bulk",
                   "backend-category-name:apps first", "backend-category-name:Bulk"}),
      exactServer("s2", "de",
                  {"backend-category-slug:apps", "backend-category-name:Other name",
                   "backend-category-slug:zeta"}),
      location("r", "de", "", {"backend-category-slug:region-only"}),
  };
  const std::vector<ServerCategoryFilter> categories = serverCategories(servers);
  // The order goes by name, not by slug. A capital B has a lower code unit than a small a, which
  // puts "Bulk" before "apps first".
  EXPECT_EQ(categories, (std::vector<ServerCategoryFilter>{
                            {"bulk", "Bulk"}, {"apps", "apps first"}, {"zeta", "zeta"}}));
}

// Over a list of thousands read tag by tag: the first server of a slug names it, and empty slugs
// and names are passed over.
TEST(ServerCategoriesTest, TheFirstServerOfASlugNamesItInAListOfThousands) {
  std::vector<VpnServer> servers;
  for (int index = 0; index < 4000; ++index) {
    servers.push_back(exactServer("s" + std::to_string(index), "de"));
  }
  // Rebuilds the server under its old id, since tags are given when it is made.
  auto withCategories = [&](std::size_t index, std::vector<std::string> extra) {
    servers[index] = exactServer(servers[index].profile.id, "de", std::move(extra));
  };
  // Written before the entry at index 10 but placed after it in the list. The position in the list
  // decides, so "First name" wins.
  withCategories(3500, {"backend-category-slug:apps", "backend-category-name:Later name"});
  withCategories(10, {"backend-category-slug:apps", "backend-category-name:First name"});
  // The empty slug and the empty name are both skipped before pairing, so "bulk" still meets
  // "Bulk".
  withCategories(2100, {"backend-category-slug:", "backend-category-slug:bulk",
                        "backend-category-name:", "backend-category-name:Bulk"});
  // "Bulk again" comes after index 2100 and loses. "zeta" has no name of its own here, but server
  // 3998 comes earlier and supplies "Zeta".
  withCategories(3999, {"backend-category-slug:bulk", "backend-category-name:Bulk again",
                        "backend-category-slug:zeta"});
  withCategories(3998, {"backend-category-slug:zeta", "backend-category-name:Zeta"});
  // Replaces an exact server in the middle of the list; its slug must not appear among the
  // filters.
  servers[1000] = location("r", "de", "", {"backend-category-slug:region-only"});
  EXPECT_EQ(serverCategories(servers),
            (std::vector<ServerCategoryFilter>{
                {"bulk", "Bulk"}, {"apps", "First name"}, {"zeta", "Zeta"}}));
}

TEST(ServerCatalogStatusTest, EmptyLabel) {
  // Returns the key itself, so the test sees which text was asked for, whatever its wording.
  const ServerTextLookup texts = [](std::string_view key) { return std::string(key); };
  EXPECT_EQ(emptyLabel(ServerCatalogStatus::loading, texts), "loadingLocations");
  EXPECT_EQ(emptyLabel(ServerCatalogStatus::unavailable, texts), "couldNotLoadServers");
  EXPECT_EQ(emptyLabel(ServerCatalogStatus::ready, texts), "noLocationsAvailable");
}

}  // namespace
}  // namespace corvane::home
