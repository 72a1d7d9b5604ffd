/*
 * Feeds the demo documents to ControlPlaneCatalog::fromSummary and HelpCenterContent::fromJson and
 * checks the parsed objects, so a document that no longer yields the expected entries fails here.
 * The guest and visitor answers have no reader in between: their fields are looked up in the raw
 * JSON under "data".
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/help_center/help_center_content.h"
#include "client/app/api/testing/demo_backend/demo_catalog.h"

namespace corvane::api::demo {
namespace {

// The demo documents go through the client's own readers, so what scripts/run shows is what
// the application makes of them.
TEST(DemoCatalogTest, TheCatalogueListsEveryLocationWithEveryProtocolFamily) {
  const ControlPlaneCatalog catalog = ControlPlaneCatalog::fromSummary(demoAccessSummary());
  ASSERT_FALSE(catalog.profiles.empty());
  std::set<std::string> countries;
  for (const domain::VpnProfile &profile : catalog.profiles) countries.insert(profile.country);
  // The set folds profiles that share a country, so this counts countries, not profiles.
  EXPECT_EQ(countries.size(), 5u);
  std::set<domain::VpnProtocol> offered;
  for (const ControlPlaneProtocol &protocol : catalog.protocols) offered.insert(protocol.protocol);
  for (domain::VpnProtocol family :
       {domain::VpnProtocol::wireGuard, domain::VpnProtocol::openVpn, domain::VpnProtocol::vless,
        domain::VpnProtocol::trojan, domain::VpnProtocol::hysteria2,
        domain::VpnProtocol::shadowsocks}) {
    EXPECT_TRUE(offered.count(family)) << domain::toString(family);
  }
  // This counts entries, while offered above folds entries that share a protocol and so would not
  // show that one of them was lost.
  EXPECT_EQ(catalog.protocols.size(), 7u);
}

TEST(DemoCatalogTest, TheHelpCentreReadsWithItsCategoriesAndArticles) {
  const HelpCenterContent content = HelpCenterContent::fromJson(demoHelpCenter());
  // The size checks are ASSERTs because the lines below index element 0, which must exist.
  ASSERT_EQ(content.categories.size(), 2u);
  ASSERT_EQ(content.articles.size(), 2u);
  EXPECT_EQ(content.categories[0].title, "Getting started");
  EXPECT_EQ(content.articles[0].categoryId, "start");
  EXPECT_FALSE(content.articles[0].body.empty());
}

TEST(DemoCatalogTest, GuestAndVisitorAnswersCarryTheirFields) {
  EXPECT_EQ(demoGuestBootstrap()["data"]["credential"]["token"], "demo-guest-credential");
  EXPECT_EQ(demoVisitor()["data"]["visitor_ip"], "203.0.113.24");
}

}  // namespace
}  // namespace corvane::api::demo
