// The page's shared server list: a revision that moves with every change, copies that share,
// and a handed-out list that later edits leave alone.
#include <gtest/gtest.h>

#include "client/app/home/servers/server_list.h"
#include "client/app/home/servers/tests/server_fixtures.h"

namespace corvane::home {
namespace {

using testing::makeServer;

std::vector<std::string> ids(const std::vector<VpnServer> &servers) {
  std::vector<std::string> result;
  for (const VpnServer &server : servers) result.push_back(server.profile.id);
  return result;
}

TEST(ServerListTest, EveryChangeMovesTheRevisionAndACopyShares) {
  ServerList list;
  EXPECT_TRUE(list.empty());
  std::vector<std::uint64_t> seen = {list.revision()};
  auto changed = [&](const char *what) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), list.revision()), 0) << what;
    seen.push_back(list.revision());
  };
  list = std::vector<VpnServer>{makeServer("a", {})};
  changed("assigned a vector");
  list = {makeServer("a", {})};
  changed("assigned the same servers");
  list.push_back(makeServer("b", {}));
  changed("appended");
  list.edit()[0].latencyMs = 5;
  changed("edited");
  list.clear();
  changed("cleared");

  list = {makeServer("c", {})};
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
  EXPECT_EQ(shared.get(), &list.items());
  list.edit()[0].profile.id = "x";
  list.push_back(makeServer("c", {}));
  EXPECT_EQ(ids(*shared), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"x", "b", "c"}));

  const ServerList copy = list;
  list.edit()[1].profile.id = "y";
  EXPECT_EQ(ids(copy), (std::vector<std::string>{"x", "b", "c"}));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"x", "y", "c"}));
  EXPECT_NE(copy.revision(), list.revision());
}

}  // namespace
}  // namespace corvane::home
