// The application on the demo internet (scripts/demo-internet run starts this program in the
// device namespace, CORVANE_DEMO_API and CORVANE_DEMO_SPEED_TEST_URL naming the control plane
// and the speed-test download): the window offscreen, the real
// service with real WireGuard and OpenVPN tunnels to the servers in the internet namespace,
// the address the control plane sees as the public address. Without the demo internet the
// test skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUrl>

#include <cstdlib>
#include <memory>

#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/app/home/speed_test/speed_test_model.h"
#include "client/app/home/speed_test/speed_test_runner.h"
#include "client/ui/testing/running_app.h"

namespace corvane::ui::testing {
namespace {

using home::ProtocolTestOutcome;
using home::ProtocolTestRun;

// The device's own address and the servers' exits (scripts/demo-internet).
constexpr const char *kDeviceAddress = "198.51.100.2";
constexpr const char *kWireGuardExit = "203.0.113.2";
constexpr const char *kOpenVpnExitPrefix = "203.0.113.1";  // the pool 203.0.113.130 and on

class DemoInternetEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char *api = std::getenv("CORVANE_DEMO_API");
    if (api == nullptr || *api == '\0') return;
    running = new RunningApp(QUrl(QString::fromUtf8(api)), speedTestUrl(), CORVANE_TUNNEL_LIBRARY);
    if (!running->launch()) launchError = running->error();
  }
  static void TearDownTestSuite() {
    if (running == nullptr) return;
    EXPECT_THAT(RunningApp::destroy(running), ::testing::IsEmpty()) << "processes left running";
  }
  void SetUp() override {
    if (running == nullptr) GTEST_SKIP() << "not on the demo internet (scripts/demo-internet run)";
    ASSERT_TRUE(launchError.empty()) << launchError;
  }
  void TearDown() override {
    if (!HasFailure() || running == nullptr) return;
    const auto &entries = app().composition().log().entries();
    for (std::size_t i = entries.size() > 60 ? entries.size() - 60 : 0; i < entries.size(); ++i)
      std::printf("[ log ] %s %s\n", entries[i].level.c_str(), entries[i].message.c_str());
  }

  static QUrl speedTestUrl() { return QUrl(qEnvironmentVariable("CORVANE_DEMO_SPEED_TEST_URL")); }
  static RunningApp &app() { return *running; }
  home::HomePageFace &face() { return app().face(); }
  home::HomePageState &page() { return *app().composition().page(); }

  bool waitForState(const QString &state, int limitMs = 60000) {
    return app().waitUntil([&] { return face().connectionStateName() == state; }, limitMs);
  }
  // The public address the dashboard shows, once it is looked up.
  QString shownAddress(int limitMs = 20000) {
    app().waitUntil(
        [&] {
          return !face().publicIpChecking() &&
                 app().textBelow("corvane-stat-Public IP", "value") == face().publicIp() &&
                 !face().publicIp().isEmpty();
        },
        limitMs);
    return face().publicIp();
  }
  std::string failure() { return face().connectFailure().value("detail").toString().toStdString(); }

  static inline RunningApp *running = nullptr;
  static inline std::string launchError;
};

TEST_F(DemoInternetEndToEndTest, ConnectsThroughWireGuardAndOpenVpnTestsBothMeasuresAndComesBack) {
  // Frankfurt offers WireGuard, AmneziaWG, OpenVPN and VLESS; Auto connects with WireGuard.
  QString frankfurt;
  for (int row = 0; row < face().locations()->count(); ++row) {
    const QVariantMap location = face().locations()->get(row).value("location").toMap();
    if (location.value("dashboardLocationName") == "Frankfurt")
      frankfurt = location.value("id").toString();
  }
  ASSERT_FALSE(frankfurt.isEmpty());
  face().selectServer(frankfurt);
  EXPECT_EQ(shownAddress(), kDeviceAddress);

  app().click(app().find("corvane-connect-toggle"));
  ASSERT_TRUE(waitForState("connected")) << failure();
  EXPECT_EQ(app().textBelow("corvane-stat-Protocol", "value"), "WireGuard");
  // Verified through the backend: the request came in through the tunnel.
  EXPECT_EQ(shownAddress(), kWireGuardExit);

  // Another protocol while connected: the tunnel is rebuilt with OpenVPN.
  face().selectProtocol("backend:3");
  ASSERT_TRUE(app().waitUntil(
      [&] {
        return face().connectionStateName() == "connected" &&
               app().textBelow("corvane-stat-Protocol", "value") == "OpenVPN";
      },
      90000))
      << face().connectionStateName().toStdString() << " " << failure();
  const QString openVpnExit = shownAddress();
  EXPECT_TRUE(openVpnExit.startsWith(kOpenVpnExitPrefix) && openVpnExit != kWireGuardExit)
      << openVpnExit.toStdString();

  // The protocol test connects every protocol of the server for real; the two that run here
  // pass, the two that cannot are refused by the control plane.
  face().selectProtocol("auto");
  ASSERT_TRUE(waitForState("connected")) << failure();
  const std::optional<home::VpnServer> server = ProtocolTestRun::testServer(page());
  ASSERT_TRUE(server.has_value());
  std::optional<std::string> scope;
  std::optional<home::ProtocolTestReport> report;
  bool done = false;
  [](ProtocolTestRun &run, std::shared_ptr<home::HomePageState> page, home::VpnServer tested,
     std::optional<std::string> &scopeOut, std::optional<home::ProtocolTestReport> &out,
     bool &finished) -> QCoro::Task<> {
    scopeOut = co_await ProtocolTestRun::testScope(page, true);
    if (scopeOut) {
      std::vector<home::ProtocolPreferenceOption> options =
          page->protocolOptions().protocolPreferenceOptions(*page, tested.profile);
      const std::string scopeText = *scopeOut;
      home::ProtocolTestCallbacks callbacks;
      out = co_await run.runProtocolTest(page, tested, std::move(options), scopeText,
                                         std::move(callbacks));
    }
    finished = true;
  }(app().composition().protocolTestRun(), app().composition().page(), *server, scope, report,
                     done);
  ASSERT_TRUE(app().waitUntil([&] { return done; }, 240000));
  ASSERT_TRUE(report.has_value());
  std::map<std::int64_t, ProtocolTestOutcome> outcomes;
  for (const home::ProtocolTestResult &result : report->results)
    outcomes[result.protocolId] = result.outcome;
  EXPECT_EQ(outcomes[1], ProtocolTestOutcome::passed);
  EXPECT_EQ(outcomes[3], ProtocolTestOutcome::passed);
  EXPECT_NE(outcomes[2], ProtocolTestOutcome::passed);
  EXPECT_NE(outcomes[4], ProtocolTestOutcome::passed);
  for (const home::ProtocolTestResult &result : report->results) {
    if (result.outcome == ProtocolTestOutcome::passed) {
      EXPECT_GE(result.downloadBytes.value_or(0), 1) << result.protocolId;
    }
  }
  // The user's own tunnel is back after the test.
  ASSERT_TRUE(app().waitUntil(
      [&] {
        return face().connectionStateName() == "connected" &&
               !page().protocolTestTunnel().protocolTestOwnsTunnel;
      },
      60000))
      << failure();

  // The speed test measures the route through the tunnel against the demo internet's endpoint.
  speed_test::SpeedTestModel speed(std::make_shared<speed_test::HttpSpeedTestRunner>(
      speed_test::SpeedTestEndpoint::forBaseUrl(speedTestUrl(), "Demo internet")));
  speed.start();
  ASSERT_TRUE(app().waitUntil([&] { return !speed.running(); }, 120000));
  EXPECT_EQ(speed.phase(), speed_test::SpeedTestModel::Phase::Done)
      << speed.errorKey().toStdString();
  EXPECT_GE(speed.latencyMs(), 0);
  EXPECT_GT(speed.downloadMbps(), 0);
  EXPECT_GT(speed.uploadMbps(), 0);
  std::printf("[ measure ] through the tunnel: latency %lld ms, down %lld Mbps, up %lld Mbps\n",
              static_cast<long long>(speed.latencyMs()),
              static_cast<long long>(speed.downloadMbps()),
              static_cast<long long>(speed.uploadMbps()));

  // Disconnected, the public address is the device's own again.
  app().click(app().find("corvane-connect-toggle"));
  ASSERT_TRUE(waitForState("disconnected"));
  EXPECT_EQ(shownAddress(), kDeviceAddress);
}

}  // namespace
}  // namespace corvane::ui::testing
