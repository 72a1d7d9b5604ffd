// The dashboard end to end: the application window offscreen over the real service, the plugin
// as its shared library and the demo control plane on 127.0.0.1. Every press is a real click
// on the item found by its objectName.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QQuickItem>

#include <cstdio>

#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/testing/issued_profiles.h"
#include "client/ui/testing/item_lookup.h"
#include "client/ui/testing/running_app.h"
#include "native/clock.h"
#include "native/pipe_client.h"
#include "plugin/pipe_client/tunnel_service_client.h"

namespace corvane::ui::testing {
namespace {

using api::testing::FakeResponse;

QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One application per process, as a user has: the face registers once with QML and the
// plugin loads once. Each test starts from the dashboard, disconnected, with no failure held.
class DashboardEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    running = new RunningApp;
    if (!running->launch()) launchError = running->error();
  }
  static void TearDownTestSuite() {
    // Whatever the cases did, nothing they started may outlive them.
    EXPECT_THAT(RunningApp::destroy(running), ::testing::IsEmpty()) << "processes left running";
  }

  void SetUp() override {
    ASSERT_TRUE(launchError.empty()) << launchError;
    texts = l10n::lookupAppLocalizations(l10n::Locale("en"));
    app.face().dismissConnectFailure();
    app.face().closeServerList();
    app.face().setNav(home::HomePageFace::Dashboard);
    app.face().selectAuto();
    app.setVpnEgress(false);
    ASSERT_TRUE(waitForState("disconnected"));
    watch = QObject::connect(&app.face(), &home::HomePageFace::connectionStateChanged, &app.face(),
                             [this] {
                               states << app.face().connectionStateName();
                               labels << app.text("corvane-connection-state");
                             });
  }
  void TearDown() override {
    QObject::disconnect(watch);
    if (app.face().connectionStateName() != "disconnected" &&
        app.face().connectionStateName() != "error") {
      app.setVpnEgress(false);
      app.face().toggleConnection();
      waitForState("disconnected");
    }
  }

  void press() {
    QQuickItem *toggle = app.find("corvane-connect-toggle");
    ASSERT_NE(toggle, nullptr) << "no toggle on screen";
    app.click(toggle);
  }
  bool waitForState(const QString &state, int limitMs = 20000) {
    return app.waitUntil([&] { return app.face().connectionStateName() == state; }, limitMs);
  }
  std::string journey() const {
    return (states.join(" > ") + " | " + labels.join(" > ")).toStdString();
  }

  static inline RunningApp *running = nullptr;
  static inline std::string launchError;
  RunningApp &app = *running;
  QMetaObject::Connection watch;
  std::unique_ptr<l10n::AppLocalizations> texts;
  QStringList states;
  QStringList labels;
};

struct FamilyCase {
  const char *name;
  std::string (*issue)();
  const char *protocol;
};

void PrintTo(const FamilyCase &c, std::ostream *out) {
  *out << c.name;
}

class DashboardFamilyTest : public DashboardEndToEndTest,
                            public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(DashboardFamilyTest, ToggleConnectsShowsTheSessionAndDisconnects) {
  const FamilyCase &c = GetParam();
  const std::string issued = c.issue();
  app.backend().onRequest("POST", kIssuePath,
                          [this, issued](const api::testing::RecordedRequest &) {
                            app.setVpnEgress(true);
                            return FakeResponse::json(201, issued);
                          });
  EXPECT_EQ(app.text("corvane-connection-state"), q(texts->unprotected()));
  // The desktop column lists the catalogue's locations beside the toggle.
  EXPECT_TRUE(app.waitUntil(
      [&] {
        QQuickItem *column = app.find("corvane-dashboard-browser");
        return column != nullptr &&
               shownText(column, "corvane-server-browser-count") == QStringLiteral("5");
      },
      5000));

  QElapsedTimer sincePress;
  sincePress.start();
  press();
  ASSERT_TRUE(waitForState("connected"))
      << journey()
      << " failure: " << app.face().connectFailure().value("detail").toString().toStdString();
  const qint64 connectMs = sincePress.elapsed();
  std::printf("[ measure ] %s: press to connected %lld ms\n", c.name,
              static_cast<long long>(connectMs));

  EXPECT_EQ(states.first(), "connecting") << journey();
  EXPECT_EQ(labels.first(), q(texts->connecting())) << journey();
  EXPECT_EQ(app.text("corvane-connection-state"), q(texts->protected_()));
  EXPECT_EQ(app.text("corvane-connection-subtitle"), q(texts->connectedVia(c.protocol)));
  EXPECT_EQ(app.text("corvane-active-server-title"), "Frankfurt");
  EXPECT_EQ(app.textBelow("corvane-stat-Protocol", "value"), QString::fromUtf8(c.protocol));

  // The address the echo answers, and a session timer that runs.
  ASSERT_TRUE(app.waitUntil([&] {
    return app.textBelow("corvane-stat-VPN IP", "value") == RunningApp::vpnAddress();
  })) << app.textBelow("corvane-stat-VPN IP", "value").toStdString();
  ASSERT_TRUE(app.waitUntil([&] { return app.face().elapsedSeconds() >= 2; }, 5000));
  EXPECT_EQ(app.textBelow("corvane-stat-Session time", "value"),
            QStringLiteral("00:00:%1").arg(app.face().elapsedSeconds(), 2, 10, QChar('0')));

  app.setVpnEgress(false);
  press();
  ASSERT_TRUE(waitForState("disconnected")) << journey();
  EXPECT_EQ(app.text("corvane-connection-state"), q(texts->unprotected()));
  EXPECT_EQ(app.textBelow("corvane-stat-Session time", "value"), "—");
  ASSERT_TRUE(app.waitUntil([&] {
    return app.textBelow("corvane-stat-Public IP", "value") == RunningApp::ownAddress();
  })) << app.textBelow("corvane-stat-Public IP", "value").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Families, DashboardFamilyTest,
    ::testing::Values(FamilyCase{"WireGuard", wireGuardIssue, "WireGuard"},
                      FamilyCase{"sing-box", [] { return singBoxIssue(); }, "VLESS Reality"}),
    [](const auto &info) {
      return std::string(info.param.name == std::string("WireGuard") ? "WireGuard" : "SingBox");
    });

// The failure page's detail for the controller's text, as a user reads it in English.
QString shownDetail(const l10n::AppLocalizations &t, const QString &detail) {
  if (detail == "Native VPN tunnel stopped before reporting connected.")
    return q(t.tunnelStoppedEarly());
  if (detail == "VPN connection failed.") return q(t.vpnConnectionFailed());
  if (detail.isEmpty()) return q(t.corvanevpnCouldNotReachTheServer());
  return detail;
}

class DashboardFailureTest : public DashboardEndToEndTest {
 protected:
  // What the service says of the WireGuard tunnel, asked directly.
  std::string tunnelStatus() {
    native::SystemPipeConnector connector;
    plugin::TunnelServiceClient client(connector, native::DefaultClock(), app.service().PipePath());
    std::string reply;
    std::string error;
    if (!client.SendTunnelServiceRequest(manager_pipe::ManagerCommand::WireGuardStatus, "", &reply,
                                         error, 1000)) {
      return error;
    }
    return reply;
  }
  void issueWith(std::function<FakeResponse()> answer) {
    app.backend().onRequest("POST", kIssuePath,
                            [answer](const api::testing::RecordedRequest &) { return answer(); });
  }
  void acceptWith(std::string issued) {
    app.backend().onRequest("POST", kIssuePath,
                            [this, issued](const api::testing::RecordedRequest &) {
                              app.setVpnEgress(true);
                              return FakeResponse::json(201, issued);
                            });
  }
  // Presses connect and waits for the failure page; its detail as the face holds it.
  QString connectAndFail() {
    press();
    const bool shown =
        app.waitUntil([&] { return app.find("corvane-connect-failure-title") != nullptr; }, 30000);
    EXPECT_TRUE(shown) << journey();
    if (!shown) return {};
    EXPECT_EQ(app.face().connectionStateName(), "error");
    EXPECT_EQ(app.text("corvane-connect-failure-title"), q(texts->unableToConnect()));
    const QString detail = app.face().connectFailure().value("detail").toString();
    std::printf("[ detail  ] %s\n", detail.toStdString().c_str());
    EXPECT_EQ(app.text("corvane-connect-failure-detail"), shownDetail(*texts, detail));
    EXPECT_EQ(app.textBelow("corvane-connect-failure-step-1", "text"),
              q(texts->checkThatThisDeviceStillHas()));
    return detail;
  }
  void clickLink(const char *step, const QString &link) {
    QQuickItem *row = app.find(step);
    QQuickItem *text = row != nullptr ? findShown(row, "text") : nullptr;
    ASSERT_NE(text, nullptr) << step;
    const QPointF at = linkPosition(text, link);
    ASSERT_GE(at.x(), 0) << "no link " << link.toStdString();
    app.clickAt(text, at);
  }
};

TEST_F(DashboardFailureTest, BackendRefusalShowsTheFailurePageAndTryAgainConnects) {
  issueWith([] {
    return FakeResponse::json(403, R"({"message":"This location is not part of your plan."})");
  });
  const QString detail = connectAndFail();
  EXPECT_FALSE(detail.isEmpty());

  // Try again clears the failure before it connects: the backend now answers.
  acceptWith(wireGuardIssue());
  app.click(app.find("corvane-connect-failure-retry"));
  ASSERT_TRUE(waitForState("connected")) << journey();
  EXPECT_EQ(app.find("corvane-connect-failure-title"), nullptr);
  EXPECT_EQ(app.text("corvane-connection-state"), q(texts->protected_()));
}

TEST_F(DashboardFailureTest, EngineThatExitsShowsTheFailurePageAndAnotherLocationConnects) {
  // The profile is issued but the engine never carries traffic: the address stays the own one.
  app.setSingBoxFailsToStart(true);
  const std::string issued = singBoxIssue();
  issueWith([issued] { return FakeResponse::json(201, issued); });
  const QString detail = connectAndFail();
  app.setSingBoxFailsToStart(false);
  EXPECT_TRUE(detail.contains("Sing-box")) << detail.toStdString();

  // "VPN location" opens the server list and clears the failure; another location connects.
  clickLink("corvane-connect-failure-step-2", "choose-server");
  ASSERT_TRUE(app.waitUntil([&] { return app.face().showServerList(); }, 3000));
  EXPECT_FALSE(app.face().connectFailure().value("present").toBool());
  QString amsterdam;
  for (int row = 0; row < app.face().locations()->count(); ++row) {
    const QVariantMap location = app.face().locations()->get(row).value("location").toMap();
    if (location.value("dashboardLocationName") == "Amsterdam")
      amsterdam = location.value("id").toString();
  }
  ASSERT_FALSE(amsterdam.isEmpty());
  app.face().selectServer(amsterdam);
  app.face().closeServerList();
  ASSERT_TRUE(
      app.waitUntil([&] { return app.text("corvane-active-server-title") == "Amsterdam"; }, 3000))
      << app.text("corvane-active-server-title").toStdString();

  // Amsterdam offers Trojan, not the VLESS of the first answer: an answer on a protocol the
  // location does not offer is refused.
  api::Json trojan = api::Json::parse(singBoxIssue());
  trojan["data"]["protocol"] = {{"id", 5},
                                {"slug", "trojan"},
                                {"name", "Trojan"},
                                {"protocol_type", "trojan"},
                                {"config_format", "json"}};
  acceptWith(trojan.dump());
  press();
  ASSERT_TRUE(waitForState("connected")) << journey();
  EXPECT_EQ(app.text("corvane-active-server-title"), "Amsterdam");
}

// The service stopped while the app verifies a WireGuard tunnel: the app gives up and shows
// the failure, its disconnects unable to reach the service, while the per-tunnel service keeps
// the tunnel up. Once the service answers again, that tunnel is stopped and nothing on screen
// says it runs.
TEST_F(DashboardFailureTest, ATunnelGivenUpWhileTheServiceWasStoppedIsStoppedOnceItAnswersAgain) {
  const std::string issued = wireGuardIssue();
  issueWith([issued] { return FakeResponse::json(201, issued); });
  press();
  ASSERT_TRUE(waitForState("verifying", 30000)) << journey();
  ASSERT_EQ(tunnelStatus(), "running");
  ASSERT_EQ(app.service().Stop(), 0);
  const bool shown =
      app.waitUntil([&] { return app.find("corvane-connect-failure-title") != nullptr; }, 90000);
  ASSERT_TRUE(shown) << journey();
  EXPECT_EQ(app.face().connectionStateName(), "error");

  ASSERT_TRUE(app.service().Start());
  EXPECT_TRUE(app.waitUntil([&] { return tunnelStatus() == "stopped"; }, 15000))
      << "left running: " << tunnelStatus();
  EXPECT_EQ(app.face().connectionStateName(), "error") << journey();
  EXPECT_EQ(app.text("corvane-connect-failure-title"), q(texts->unableToConnect()));
  app.click(app.find("corvane-connect-failure-cancel"));
  EXPECT_TRUE(app.waitUntil([&] { return app.find("corvane-connect-toggle") != nullptr; }, 3000));
}

TEST_F(DashboardFailureTest, CancelOnlyClearsTheFailure) {
  issueWith([] { return FakeResponse::json(503, R"({"message":"Maintenance."})"); });
  EXPECT_EQ(connectAndFail(), "Could not reach the VPN service. Please try again.");

  // The controller's English sentence reaches the user in the chosen language.
  const auto arabic = l10n::lookupAppLocalizations(l10n::Locale("ar"));
  app.face().setLanguage("ar");
  EXPECT_TRUE(app.waitUntil(
      [&] {
        return app.text("corvane-connect-failure-detail") == q(arabic->couldNotReachVpnService());
      },
      3000))
      << app.text("corvane-connect-failure-detail").toStdString();
  EXPECT_EQ(app.text("corvane-connect-failure-title"), q(arabic->unableToConnect()));
  app.face().setLanguage("en");
  ASSERT_TRUE(app.waitUntil(
      [&] { return app.text("corvane-connect-failure-title") == q(texts->unableToConnect()); },
      3000));

  const int issues = static_cast<int>(app.backend().requests("POST", kIssuePath).size());
  app.click(app.find("corvane-connect-failure-cancel"));
  ASSERT_TRUE(app.waitUntil([&] { return app.find("corvane-connect-toggle") != nullptr; }, 3000));
  EXPECT_EQ(app.face().connectionStateName(), "error");
  EXPECT_EQ(static_cast<int>(app.backend().requests("POST", kIssuePath).size()), issues);
  EXPECT_EQ(app.text("corvane-connection-state"), q(texts->actionNeeded()));
}

}  // namespace
}  // namespace corvane::ui::testing
