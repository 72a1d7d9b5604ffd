// The page's shared server list: a revision that moves with every change, copies that share,
// and a handed-out list that later edits leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/home/servers/server_list.h"
#include "client/app/home/servers/tests/server_fixtures.h"

namespace corvane::home {
namespace {

using testing::makeServer;

// Also accepts a ServerList, which converts to its vector.
std::vector<std::string> ids(const std::vector<VpnServer> &servers) {
  std::vector<std::string> result;
  for (const VpnServer &server : servers) result.push_back(server.profile.id);
  return result;
}

TEST(ServerListTest, EveryChangeMovesTheRevisionAndACopyShares) {
  ServerList list;
  EXPECT_TRUE(list.empty());
  // Holds the revisions met so far. Each new one is compared with all of them, not just the last,
  // so a revision that returns to an earlier number fails too.
  std::vector<std::uint64_t> seen = {list.revision()};
  auto changed = [&](const char *what) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), list.revision()), 0) << what;
    seen.push_back(list.revision());
  };
  list = std::vector<VpnServer>{makeServer("a", {})};
  changed("assigned a vector");
  // The contents equal those assigned before, yet the revision must move: it tells of a change
  // being made, not of different contents.
  list = {makeServer("a", {})};
  changed("assigned the same servers");
  list.push_back(makeServer("b", {}));
  changed("appended");
  // The write goes through the reference that edit() returns, so the list cannot see it happen.
  // The revision has to move for the call to edit() itself.
  list.edit()[0].latencyMs = 5;
  changed("edited");
  list.clear();
  changed("cleared");

  list = {makeServer("c", {})};
  // Copy construction here and copy assignment below both take over the revision, so equal
  // revisions can stand for equal contents without comparing servers.
  const ServerList copy = list;
  EXPECT_EQ(copy.revision(), list.revision());
  EXPECT_EQ(copy, list);
  ServerList other;
  other = copy;
  EXPECT_EQ(other.revision(), list.revision());
  EXPECT_EQ(ids(other), std::vector<std::string>{"c"});
}

TEST(ServerListTest, AListHandedOutOrCopiedIsNeverEditedUnderItsHolder) {
  ServerList list = ServerList(std::vector<VpnServer>{makeServer("a", {}), makeServer("b", {})});
  const std::shared_ptr<const std::vector<VpnServer>> shared = list.shared();
  // The same address proves that shared() hands out the list's own vector and not a copy of it.
  EXPECT_EQ(shared.get(), &list.items());
  // With a holder outside, the edit has to go to a vector of the list's own. Written in place, it
  // would turn the holder's "a" into "x".
  list.edit()[0].profile.id = "x";
  list.push_back(makeServer("c", {}));
  EXPECT_EQ(ids(*shared), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"x", "b", "c"}));

  const ServerList copy = list;
  // A copy of the list counts as a holder as well: "y" appears in the edited list, while the copy
  // keeps "b" and its old revision.
  list.edit()[1].profile.id = "y";
  EXPECT_EQ(ids(copy), (std::vector<std::string>{"x", "b", "c"}));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"x", "y", "c"}));
  EXPECT_NE(copy.revision(), list.revision());
}

// Goes through the view's iterators, so it also checks the order in which they join the two
// sources.
std::vector<std::string> ids(const CatalogProfiles &profiles) {
  std::vector<std::string> result;
  for (const domain::VpnProfile &profile : profiles) result.push_back(profile.id);
  return result;
}

// Five catalogue profiles c0..c4 after one imported server: those left out are read from the
// view's own, the others from the servers, and either way in catalogue order.
TEST(CatalogProfilesTest, ReadsTheCatalogueInOrderAroundTheProfilesLeftOut) {
  struct Case {
    const char *name;
    // Positions within the catalogue, 0 to 4. They are not indexes into the server list, which
    // starts with the imported server.
    std::vector<std::size_t> leftOut;
  };
  const Case cases[] = {
      {"NoneLeftOut", {}},     {"First", {0}},    {"Middle", {2}},          {"Last", {4}},
      {"TwoTogether", {1, 2}}, {"Apart", {0, 3}}, {"All", {0, 1, 2, 3, 4}},
  };
  const std::vector<std::string> catalogue = {"c0", "c1", "c2", "c3", "c4"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VpnServer> servers = {makeServer("imported", {})};
    std::vector<CatalogProfiles::LeftOut> leftOut;
    for (std::size_t position = 0; position < catalogue.size(); ++position) {
      VpnServer server = makeServer(catalogue[position], {}, "listed");
      // For "Apart", positions 0 and 3, the servers become imported, c1, c2, c4, while c0 and c3
      // go to the view with their positions. Reading must still give c0 to c4.
      if (std::count(c.leftOut.begin(), c.leftOut.end(), position) == 0) {
        servers.push_back(std::move(server));
      } else {
        // Marks where a profile was read from, so the loop below can tell the view's own entries
        // from those in the server list.
        server.profile.city = "left out";
        leftOut.push_back({position, std::move(server.profile)});
      }
    }
    ServerList list(std::move(servers));
    // The 1 is the number of imported servers at the front, which the view has to skip.
    const CatalogProfiles profiles(list.shared(), 1, std::move(leftOut));
    EXPECT_EQ(profiles.size(), catalogue.size());
    EXPECT_FALSE(profiles.empty());
    EXPECT_EQ(ids(profiles), catalogue);
    EXPECT_EQ(profiles.front().id, "c0");
    std::size_t position = 0;
    for (auto it = profiles.begin(); it != profiles.end(); ++it, ++position) {
      const bool left = std::count(c.leftOut.begin(), c.leftOut.end(), position) != 0;
      EXPECT_EQ(it->city, left ? "left out" : "listed") << position;
    }
    // The same profiles held as a list of their own read the same.
    std::vector<domain::VpnProfile> own(profiles.begin(), profiles.end());
    // Equality goes by the profiles read, not by how they are stored: a plain list equals a view
    // pieced together from two sources.
    EXPECT_EQ(CatalogProfiles(own), profiles);
    // One differing field in one profile is enough to make the two unequal, whichever source
    // position 3 came from.
    own[3].city = "changed";
    EXPECT_FALSE(CatalogProfiles(own) == profiles);

    // Later edits of the server list leave the profiles read from it alone.
    list.edit().clear();
    // The view was built from shared(), so it keeps the old vector alive although the list is now
    // empty.
    EXPECT_EQ(ids(profiles), catalogue);
  }
}

TEST(CatalogProfilesTest, EmptyWithoutProfilesAndAfterClear) {
  const CatalogProfiles none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());

  // Servers that are all imported ones hold no catalogue profile.
  const ServerList imported(std::vector<VpnServer>{makeServer("a", {}), makeServer("b", {})});
  // Skipping two of two servers leaves nothing, and the result equals a view built from no servers
  // at all.
  const CatalogProfiles onlyImported(imported.shared(), 2, {});
  EXPECT_TRUE(onlyImported.empty());
  EXPECT_EQ(onlyImported, none);

  CatalogProfiles own = {makeServer("x", {}).profile, makeServer("y", {}).profile};
  EXPECT_EQ(ids(own), (std::vector<std::string>{"x", "y"}));
  // Clearing must empty the size as well as the range, also for a view that was built from
  // profiles of its own.
  own.clear();
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(own.size(), 0u);
}

}  // namespace
}  // namespace corvane::home
