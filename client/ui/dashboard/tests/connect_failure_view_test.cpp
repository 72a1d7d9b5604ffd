/*
 * Loads ConnectFailurePageView on its own in a scene and checks how a failure map turns into a
 * title, a detail sentence, steps and actions. Each test fills the failure property with a reason
 * and optional parts, then finds items by name and compares them with texts taken from the scene's
 * own language. Detail sentences go through an exact lookup before display, and a switched
 * protocol wraps the result. The parameterised tests repeat this for three languages, while the
 * action tests load without naming one.
 */
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QSignalSpy>

#include "client/ui/dashboard/tests/dashboard_scene.h"
#include "client/ui/testing/item_lookup.h"

namespace corvane::dashboard {
namespace {

using testing::DashboardScene;
using testing::q;

using Text = std::string_view (l10n::AppLocalizations::*)() const;

struct DetailCase {
  // The raw English sentence as it arrives in the failure map, whichever language the page is in.
  const char *detail;
  Text key;  // null: shown unchanged
};

class FailureDetailTest : public ::testing::TestWithParam<const char *> {};

// Every sentence the controller writes maps to its key; near misses stay as they are.
TEST_P(FailureDetailTest, ControllerSentencesAreTranslatedByExactMatchOnly) {
  // The last three rows must come back unchanged: one lacks the full stop, one starts in lower
  // case, and one holds markup characters that must stay as typed.
  const DetailCase cases[] = {
      {"VPN permission was not granted.", &l10n::AppLocalizations::vpnPermissionDenied},
      {"VPN connection failed.", &l10n::AppLocalizations::vpnConnectionFailed},
      {"The connection request timed out. Please try again.",
       &l10n::AppLocalizations::connectionRequestTimeout},
      {"Could not reach the VPN service. Please try again.",
       &l10n::AppLocalizations::couldNotReachVpnService},
      {"Could not confirm that the previous VPN tunnel stopped.",
       &l10n::AppLocalizations::previousTunnelDidNotStop},
      {"Native VPN tunnel stopped before reporting connected.",
       &l10n::AppLocalizations::tunnelStoppedEarly},
      {"VPN connection timed out.", &l10n::AppLocalizations::vpnConnectionTimedOut},
      {"This protocol is unavailable for this location.",
       &l10n::AppLocalizations::thisProtocolIsUnavailableForThis},
      {"Tunnel started, but CorvaneVPN could not verify internet access through the VPN.",
       &l10n::AppLocalizations::vpnInternetUnverified},
      {"VPN connection failed", nullptr},
      {"vpn connection failed.", nullptr},
      {"Backend refused: <b>quota</b> & more", nullptr},
  };
  DashboardScene page;
  ASSERT_TRUE(page.load("ConnectFailurePageView",
                        {{"failure", QVariantMap{{"reason", "attemptFailed"}}}}, {700, 1000},
                        GetParam()));
  const auto &t = page.texts();
  // A failure without a detail falls back to the general sentence.
  EXPECT_EQ(page.text("corvane-connect-failure-detail"), q(t.corvanevpnCouldNotReachTheServer()))
      << "no detail";
  for (const DetailCase &c : cases) {
    // Replaces the whole map on the loaded page, so this also covers the view updating when the
    // property changes.
    page.set("failure", QVariantMap{{"reason", "attemptFailed"}, {"detail", c.detail}});
    const QString expected = c.key != nullptr ? q((t.*c.key)()) : QString::fromUtf8(c.detail);
    EXPECT_EQ(page.text("corvane-connect-failure-detail"), expected) << c.detail;
  }
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join("\n").toStdString();
}

TEST_P(FailureDetailTest, ProtocolSwitchWrapsTheDetail) {
  DashboardScene page;
  ASSERT_TRUE(page.load("ConnectFailurePageView",
                        {{"failure", QVariantMap{{"reason", "attemptFailed"},
                                                 {"detail", "VPN connection timed out."},
                                                 {"switchedProtocolLabel", "Hysteria2"}}}},
                        {700, 1000}, GetParam()));
  const auto &t = page.texts();
  // The detail is translated first and then put into the switch sentence, so the raw English
  // sentence must not show up in the Arabic or Chinese text.
  EXPECT_EQ(page.text("corvane-connect-failure-detail"),
            q(t.protocolSwitchFailed("Hysteria2", t.vpnConnectionTimedOut())));
  // With no detail in the new map, the general sentence takes its place inside the wrapper.
  page.set("failure", QVariantMap{{"reason", "attemptFailed"}, {"switchedProtocolLabel", "VLESS"}});
  EXPECT_EQ(page.text("corvane-connect-failure-detail"),
            q(t.protocolSwitchFailed("VLESS", t.corvanevpnCouldNotReachTheServer())));
}

TEST_P(FailureDetailTest, NoNetworkIgnoresTheDetailAndHasTwoStepsWithoutLinks) {
  DashboardScene page;
  ASSERT_TRUE(page.load(
      "ConnectFailurePageView",
      {{"failure", QVariantMap{{"reason", "noNetwork"}, {"detail", "VPN connection failed."}}}},
      {700, 1000}, GetParam()));
  const auto &t = page.texts();
  EXPECT_EQ(page.text("corvane-connect-failure-title"), q(t.noInternetConnection()));
  EXPECT_EQ(page.text("corvane-connect-failure-detail"), q(t.thisDeviceHasNoWiFi()));
  EXPECT_NE(page.find("corvane-connect-failure-step-2"), nullptr);
  // The attemptFailed page has a third step; here it must not exist.
  EXPECT_EQ(page.find("corvane-connect-failure-step-3"), nullptr);
  for (const char *step : {"corvane-connect-failure-step-1", "corvane-connect-failure-step-2"})
    EXPECT_FALSE(page.textBelow(step, "text").contains("<a ")) << step;
  EXPECT_EQ(page.textBelow("corvane-connect-failure-step-2", "text"), q(t.thenTapTryAgain()));
}

// Each of the three tests above runs once for each language, and GetParam hands the code to load.
INSTANTIATE_TEST_SUITE_P(Languages, FailureDetailTest, ::testing::Values("en", "ar", "zh"));

TEST(ConnectFailureActionsTest, ButtonsAndLinksEachCallTheirAction) {
  DashboardScene page;
  ASSERT_TRUE(page.load(
      "ConnectFailurePageView",
      {{"failure", QVariantMap{{"reason", "attemptFailed"}, {"detail", "VPN connection failed."}}}},
      {700, 1000}));
  const auto &t = page.texts();
  EXPECT_EQ(page.text("corvane-connect-failure-title"), q(t.unableToConnect()));
  // Created before the clicks, because a spy counts only what is emitted after it exists.
  QSignalSpy retry(page.root(), SIGNAL(retry()));
  QSignalSpy dismiss(page.root(), SIGNAL(dismiss()));
  QSignalSpy choose(page.root(), SIGNAL(chooseServer()));
  QSignalSpy help(page.root(), SIGNAL(openHelp()));

  page.click(page.find("corvane-connect-failure-retry"));
  page.click(page.find("corvane-connect-failure-cancel"));
  for (const auto &[step, link] : {std::pair{"corvane-connect-failure-step-2", "choose-server"},
                                   std::pair{"corvane-connect-failure-step-3", "help"}}) {
    QQuickItem *row = page.find(step);
    // A missing row leaves text null, so the assertion below covers both lookups.
    QQuickItem *text = row != nullptr ? views::testing::QmlScene::findBelow(row, "text") : nullptr;
    ASSERT_NE(text, nullptr) << step;
    const QPointF at = ui::testing::linkPosition(text, link);
    // A negative x means the link was not found, and clicking there would miss the text.
    ASSERT_GE(at.x(), 0) << "no link in " << step;
    page.clickAt(text, at);
  }
  // Exactly one of each also shows that no control set off another's action.
  EXPECT_EQ(retry.count(), 1);
  EXPECT_EQ(dismiss.count(), 1);
  EXPECT_EQ(choose.count(), 1);
  EXPECT_EQ(help.count(), 1);
}

TEST(ConnectFailureActionsTest, StepTextsFlowWithTheirLinksAndEscapeTheCatalogue) {
  DashboardScene page;
  ASSERT_TRUE(page.load("ConnectFailurePageView",
                        {{"failure", QVariantMap{{"reason", "attemptFailed"}}}}, {700, 1000}));
  const auto &t = page.texts();
  EXPECT_EQ(page.textBelow("corvane-connect-failure-step-1", "text"),
            q(t.checkThatThisDeviceStillHas()));
  const QString step2 = page.textBelow("corvane-connect-failure-step-2", "text");
  EXPECT_TRUE(step2.startsWith(q(t.selectADifferent()))) << step2.toStdString();
  EXPECT_TRUE(step2.contains(q(t.vpnLocation())));
  // The full stop follows the closing link tag, so it is not part of the link.
  EXPECT_TRUE(step2.endsWith("</a>."));
}

}  // namespace
}  // namespace corvane::dashboard
