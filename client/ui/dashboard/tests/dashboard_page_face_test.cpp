/*
 * Drives the dashboard and connect-failure pages against one scripted face, in both directions. A
 * test writes plain fields on the face, publishes them with update() and reads the resulting texts
 * by object name. Real clicks in the view come back as strings in face.calls, compared as whole
 * lists so that order and surplus calls count. Fields set before load() are what the page is first
 * built with; later changes need update() before anything is read.
 */
#include <gtest/gtest.h>
#include <QQuickItem>

#include "client/ui/dashboard/tests/dashboard_scene.h"
#include "client/ui/dashboard/tests/scripted_face.h"
#include "client/ui/testing/item_lookup.h"

namespace corvane::dashboard {
namespace {

using testing::DashboardScene;
using testing::q;
using testing::ScriptedFace;

class DashboardPageFaceTest : public ::testing::Test {
 protected:
  // The face comes from instance() and outlives a single test, so it is reset before a page is
  // loaded; otherwise fields and recorded calls would leak from one test into the next.
  DashboardPageFaceTest() : face(ScriptedFace::instance()) { face.reset(); }

  void load(const char *page, QVariantMap properties = {}, QSize size = {1100, 900}) {
    // ASSERT_ returns from this helper alone, which is why it must stay void.
    ASSERT_TRUE(view.load(page, properties, size)) << view.warnings().join("\n").toStdString();
    EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join("\n").toStdString();
  }
  void update() {
    // Publish first, then settle: the scene needs the new values before it can lay out and show
    // the texts that follow from them.
    face.update();
    view.scene().settle();
  }
  // A real click on the link inside a step's text.
  void clickLink(const char *step, const QString &link) {
    QQuickItem *text = ui::testing::findShown(view.find(step), "text");
    ASSERT_NE(text, nullptr);
    const QPointF at = ui::testing::linkPosition(text, link);
    // A negative x is how a link that was not found is told from a real position, so the click
    // below cannot land somewhere arbitrary.
    ASSERT_GE(at.x(), 0) << "no link " << link.toStdString() << " in " << step;
    view.clickAt(text, at);
  }

  ScriptedFace &face;
  DashboardScene view;
};

TEST_F(DashboardPageFaceTest, DashboardShowsTheFaceRecordsAsTheyChange) {
  load("DashboardPage");
  const auto &t = view.texts();
  EXPECT_EQ(view.text("corvane-connection-state"), q(t.unprotected()));
  EXPECT_EQ(view.text("corvane-active-server-title"), "Frankfurt");
  EXPECT_NE(view.find("corvane-auto-location-badge"), nullptr);
  // The address card goes by "Public IP" while unprotected and by "VPN IP" once connected, so the
  // lookup name changes further down.
  EXPECT_EQ(view.textBelow("corvane-stat-Public IP", "value"), "198.51.100.20");

  face.connectionStateName = "verifying";
  face.liveProtocolLabel = "WireGuard";
  face.verificationAttempt = 2;
  face.verificationStepCount = 3;
  update();
  // Attempt 2 of 3 steps gives the suffix " (2/3)".
  EXPECT_EQ(view.text("corvane-connection-subtitle"),
            q(t.verifyingInternetVia("WireGuard", " (2/3)")));

  face.connectionStateName = "connected";
  face.elapsedSeconds = 75;
  face.publicIp = "203.0.113.9";
  face.preferences = {{"killSwitch", true}};
  update();
  EXPECT_EQ(view.text("corvane-connection-state"), q(t.protected_()));
  // 75 seconds are 1 minute and 15 seconds, hence 00:01:15.
  EXPECT_EQ(view.textBelow("corvane-stat-Session time", "value"), "00:01:15");
  EXPECT_EQ(view.textBelow("corvane-stat-VPN IP", "value"), "203.0.113.9");
  EXPECT_EQ(view.textBelow("corvane-stat-Protocol", "value"), "WireGuard");
  EXPECT_TRUE(view.find("corvane-dashboard-kill-switch")->property("checked").toBool());

  // Without an address the card says whether a lookup is under way.
  face.publicIp.clear();
  face.publicIpChecking = true;
  update();
  EXPECT_EQ(view.textBelow("corvane-stat-VPN IP", "value"), q(t.checking()));
  face.publicIpChecking = false;
  update();
  EXPECT_EQ(view.textBelow("corvane-stat-VPN IP", "value"), "—");

  // No server and an empty list: the strip tells the catalogue's state.
  face.activeServer.clear();
  // Two separate counts: this one stays 0 to the end, while serverCount alone changes below and
  // moves the title away from the loading text.
  face.locationCount = 0;
  face.serverCount = 0;
  face.catalogStatus = "loading";
  update();
  EXPECT_EQ(view.text("corvane-active-server-title"), q(t.loadingLocations()));
  // A search that hides every row leaves the catalogue as it is.
  face.serverCount = 3;
  update();
  EXPECT_EQ(view.text("corvane-active-server-title"), q(t.chooseALocation()));
}

TEST_F(DashboardPageFaceTest, DashboardControlsCallTheirIntents) {
  load("DashboardPage");
  view.click(view.find("corvane-connect-toggle"));
  view.click(view.find("corvane-dashboard-kill-switch"));
  view.click(view.find("corvane-stat-Protocol"));
  view.click(view.find("corvane-stat-DNS protection"));
  view.click(view.find("corvane-active-server"));
  // The strip on the desktop refreshes the catalogue instead of opening the server list, as it
  // does in the compact test.
  EXPECT_EQ(face.calls, QStringList({"toggleConnection", "setKillSwitch on", "openProtocolPicker",
                                     "setNav 3", "refreshCatalogIfDue"}));
}

TEST_F(DashboardPageFaceTest, CompactDashboardOpensTheServerListAndTheSpeedTest) {
  load("DashboardPage", {{"compact", true}, {"mobilePageHeight", 700}}, {420, 800});
  view.click(view.find("corvane-active-server"));
  view.click(view.find("corvane-dashboard-speed-test"));
  EXPECT_EQ(face.calls, QStringList({"openServerList", "setNav 1"}));
}

TEST_F(DashboardPageFaceTest, FailurePageShowsTheHeldFailureAndItsActionsClearItFirst) {
  // Set before load(), so the page is built with a failure already present.
  face.connectFailure = {{"present", true},
                         {"reason", "attemptFailed"},
                         {"detail", "VPN connection timed out."},
                         {"switchedProtocolLabel", ""}};
  load("ConnectFailurePage", {}, {700, 1000});
  const auto &t = view.texts();
  EXPECT_EQ(view.text("corvane-connect-failure-title"), q(t.unableToConnect()));
  EXPECT_EQ(view.text("corvane-connect-failure-detail"), q(t.vpnConnectionTimedOut()));

  view.click(view.find("corvane-connect-failure-retry"));
  // The failure must be dismissed before the new attempt starts, and the list comparison holds
  // that order.
  EXPECT_EQ(face.calls, QStringList({"dismissConnectFailure", "toggleConnection"}));
  face.calls.clear();
  view.click(view.find("corvane-connect-failure-cancel"));
  EXPECT_EQ(face.calls, QStringList({"dismissConnectFailure"}));
  face.calls.clear();
  clickLink("corvane-connect-failure-step-2", "choose-server");
  // Choosing a server leaves the failure in place: no dismissal is recorded here, unlike for the
  // help link below.
  EXPECT_EQ(face.calls, QStringList({"openServerList"}));
  face.calls.clear();
  clickLink("corvane-connect-failure-step-3", "help");
  EXPECT_EQ(face.calls, QStringList({"dismissConnectFailure", "setNav 4"}));

  face.connectFailure = {{"present", true}, {"reason", "noNetwork"}};
  update();
  EXPECT_EQ(view.text("corvane-connect-failure-title"), q(t.noInternetConnection()));
}

}  // namespace
}  // namespace corvane::dashboard
