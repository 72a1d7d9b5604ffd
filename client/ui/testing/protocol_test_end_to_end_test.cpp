// The protocol test end to end: the application over the real service, the plugin as its
// shared library and a control plane on 127.0.0.1 whose New York servers offer WireGuard,
// VLESS (sing-box) and Xray. Each candidate is connected for real, checked, measured and
// torn down; the report is read back from the preference store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/face/protocol_picker_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/app/storage/preference_store.h"
#include "client/ui/testing/item_lookup.h"
#include "client/ui/testing/protocol_test_fixture.h"
#include "client/ui/testing/running_app.h"
#include "native/pipe_client.h"
#include "native/recording/manual_clock.h"
#include "plugin/pipe_client/tunnel_service_client.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace corvane::ui::testing {
namespace {

using home::ProtocolTestOutcome;
using home::ProtocolTestPhase;
using home::ProtocolTestRun;

struct RunRecord {
  QStringList progress;
  QStringList messages;
  QStringList recovery;
  std::optional<home::ProtocolTestReport> report;
  bool done = false;
};

class ProtocolTestEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    running = new RunningApp;
    backend = new ProtocolTestBackend(running->backend());
    if (!running->launch()) launchError = running->error();
  }
  static void TearDownTestSuite() {
    // Whatever the cases did, nothing they started may outlive them.
    EXPECT_THAT(RunningApp::destroy(running), ::testing::IsEmpty()) << "processes left running";
    delete backend;
    backend = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(launchError.empty()) << launchError;
    // The last test's stop (or restore) has settled.
    ASSERT_TRUE(app.waitUntil(
        [&] {
          return !page().connection().connectionActionInFlight &&
                 !page().reconnection().nativeDisconnectInFlight &&
                 !page().protocolTestTunnel().protocolTestCancellation;
        },
        30000));
    backend->setFailingExit("");
    backend->tunnelDown();
    // Whenever the page shows no tunnel, the address service sees the machine's own address.
    downWatch = QObject::connect(&app.face(), &home::HomePageFace::connectionStateChanged,
                                 &app.face(), [this] {
                                   if (app.face().connectionStateName() == "disconnected")
                                     backend->tunnelDown();
                                 });
    // The address shown is the machine's own again: the next connect's baseline.
    ASSERT_TRUE(
        app.waitUntil([&] { return app.face().publicIp() == RunningApp::ownAddress(); }, 20000))
        << app.face().publicIp().toStdString();
    backend->setSlowDownload("", std::chrono::milliseconds(0));
    backend->holdDownloads(false);
    app.face().dismissConnectFailure();
    app.face().selectProtocol("auto");
    QString newYork;
    for (int row = 0; row < app.face().locations()->count(); ++row) {
      const QVariantMap location = app.face().locations()->get(row).value("location").toMap();
      if (location.value("dashboardLocationName") == kTestedCity)
        newYork = location.value("id").toString();
    }
    ASSERT_FALSE(newYork.isEmpty());
    app.face().selectServer(newYork);
    ASSERT_TRUE(app.waitUntil([&] { return app.face().selectedServerId() == newYork; }, 5000));
  }
  void TearDown() override {
    if (HasFailure()) {
      const auto &entries = app.composition().log().entries();
      for (std::size_t i = entries.size() > 80 ? entries.size() - 80 : 0; i < entries.size(); ++i) {
        std::printf("[ log ] %s %s\n", entries[i].level.c_str(), entries[i].message.c_str());
      }
    }
    QObject::disconnect(downWatch);
    if (restorePath) page().handleNetworkPathSnapshot(*restorePath);
    restorePath.reset();
    app.waitUntil([&] { return !page().connection().connectionActionInFlight; }, 30000);
    // Before the stop: the address looked up right after it must be the machine's own.
    backend->tunnelDown();
    if (page().connection().connectionState != home::ConnectionStateType::disconnected) {
      app.face().toggleConnection();
      app.waitUntil(
          [&] {
            return app.face().connectionStateName() == "disconnected" &&
                   !page().reconnection().nativeDisconnectInFlight;
          },
          20000);
    }
    backend->tunnelDown();
  }

  home::HomePageState &page() { return *app.composition().page(); }
  ProtocolTestRun &run() { return app.composition().protocolTestRun(); }

  std::string scope() {
    std::optional<std::string> found;
    bool done = false;
    [](std::shared_ptr<home::HomePageState> page, std::optional<std::string> &out,
       bool &finished) -> QCoro::Task<> {
      out = co_await ProtocolTestRun::testScope(page, true);
      finished = true;
    }(app.composition().page(), found, done);
    EXPECT_TRUE(app.waitUntil([&] { return done; }, 10000));
    EXPECT_TRUE(found.has_value());
    return found.value_or("");
  }

  bool connectUser() {
    app.face().toggleConnection();
    return app.waitUntil([&] { return app.face().connectionStateName() == "connected"; }, 30000);
  }

  // Starts a run of the test server's protocols; `onPhase` sees every progress report.
  std::shared_ptr<RunRecord> start(
      std::function<void(ProtocolTestPhase, std::optional<std::int64_t>)> onPhase = {}) {
    auto record = std::make_shared<RunRecord>();
    const std::optional<home::VpnServer> server = ProtocolTestRun::testServer(page());
    EXPECT_TRUE(server.has_value());
    if (!server) return record;
    EXPECT_EQ(home::ProtocolBenchmarks::testServerId(&server->profile), kTestedServerId);
    home::ProtocolTestCallbacks callbacks;
    callbacks.onProgress = [record, onPhase](ProtocolTestPhase phase,
                                             std::optional<std::int64_t> id,
                                             const home::ProtocolTestOutcomes &) {
      record->progress << QString::fromUtf8(home::memberName(phase).data()) + ":" +
                              (id ? QString::number(*id) : QStringLiteral("-"));
      if (onPhase) onPhase(phase, id);
    };
    callbacks.onMessage = [record](const std::string &text) {
      record->messages << QString::fromStdString(text);
    };
    callbacks.onRecovery = [record](const std::string &text) {
      record->recovery << QString::fromStdString(text);
    };
    [](ProtocolTestRun &run, std::shared_ptr<home::HomePageState> page, home::VpnServer server,
       std::vector<home::ProtocolPreferenceOption> options, std::string scope,
       home::ProtocolTestCallbacks callbacks,
       std::shared_ptr<RunRecord> out) -> QCoro::Task<> {
      out->report = co_await run.runProtocolTest(page, server, options, scope, callbacks);
      out->done = true;
    }(run(), app.composition().page(), *server,
                                       page().protocolOptions().protocolPreferenceOptions(
                                           page(), server->profile),
                                       scope(), callbacks, record);
    return record;
  }

  // The run has ended and its tunnel is down: no marker, the service reports no tunnel, and
  // no restore is still connecting.
  void expectNoTestTunnel() {
    EXPECT_FALSE(app.composition().protocolTests().activeProfile().has_value());
    EXPECT_FALSE(page().protocolTestTunnel().protocolTestOwnsTunnel);
    EXPECT_FALSE(page().protocolTestTunnel().protocolTestCancellation.has_value());
  }

  QMetaObject::Connection downWatch;
  // The network path a test replaced, given back at its end.
  std::optional<platform::VpnNetworkPathSnapshot> restorePath;
  static inline RunningApp *running = nullptr;
  static inline ProtocolTestBackend *backend = nullptr;
  static inline std::string launchError;
  RunningApp &app = *running;
};

struct WholeRunCase {
  const char *name;
  bool stableConnection;
  // How the protocol whose exit is the machine's own address fares, and the keys its stored
  // result has (a connect that failed leaves no issued profile to name).
  ProtocolTestOutcome failing;
  std::size_t failingKeys;
};

class ProtocolTestWholeRunTest : public ProtocolTestEndToEndTest,
                                 public ::testing::WithParamInterface<WholeRunCase> {};

// The user is connected; the test stops that tunnel, runs WireGuard, VLESS and Xray in turn,
// VLESS's exit is not the server's, Xray downloads more slowly; the user's tunnel comes back.
TEST_P(ProtocolTestWholeRunTest, RanksThePassedProtocolsStoresTheReportAndReconnectsTheUser) {
  const WholeRunCase &c = GetParam();
  app.face().setStableConnection(c.stableConnection);
  ASSERT_TRUE(connectUser());
  backend->setFailingExit("vless");
  backend->setSlowDownload("xray", std::chrono::milliseconds(2500));
  const int issuedBefore = backend->issuedCount();

  const std::shared_ptr<RunRecord> record = start();
  ASSERT_TRUE(app.waitUntil([&] { return record->done; }, 120000))
      << record->progress.join(" ").toStdString();
  ASSERT_TRUE(record->report.has_value()) << record->messages.join(" | ").toStdString();
  const home::ProtocolTestReport &report = *record->report;

  ASSERT_EQ(report.results.size(), 3u);
  EXPECT_EQ(report.results[0].protocolId, 1);
  EXPECT_EQ(report.results[1].protocolId, 4);
  EXPECT_EQ(report.results[2].protocolId, 8);
  EXPECT_EQ(report.results[0].outcome, ProtocolTestOutcome::passed);
  EXPECT_EQ(report.results[1].outcome, c.failing);
  EXPECT_EQ(report.results[2].outcome, ProtocolTestOutcome::passed);
  for (const home::ProtocolTestResult &passed : {report.results[0], report.results[2]}) {
    EXPECT_TRUE(passed.profileId.has_value());
    EXPECT_GE(passed.latencyMs.value_or(0), 1);
    EXPECT_EQ(passed.downloadBytes, ProtocolTestRun::kMainProbeBytes);
    EXPECT_GE(passed.downloadMs.value_or(0), 1);
    EXPECT_TRUE(passed.transferStallCount.has_value());
    EXPECT_TRUE(passed.postPauseFirstByteMs.has_value());
  }
  EXPECT_FALSE(report.results[1].downloadBytes.has_value());
  EXPECT_FALSE(report.results[1].latencyMs.has_value());
  EXPECT_TRUE(report.isComplete);
  EXPECT_FALSE(report.useInAuto);
  EXPECT_EQ(report.networkType, "unknown");
  EXPECT_FALSE(report.networkSession.has_value());
  EXPECT_EQ(report.serverId, kTestedServerId);
  EXPECT_EQ(report.runId.rfind("protocol-test-", 0), 0u) << report.runId;
  EXPECT_TRUE(record->messages.isEmpty()) << record->messages.join(" | ").toStdString();

  // The ranking: WireGuard before the slower Xray; VLESS has no place.
  const std::vector<home::ProtocolTestResult> ranked = report.ranked();
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].protocolId, 1);
  EXPECT_EQ(ranked[1].protocolId, 8);

  // Stored complete, in the stored form, and read back equal.
  const std::string scopeText = scope();
  const std::optional<home::ProtocolTestReport> loaded =
      app.composition().protocolTests().load(scopeText, kTestedServerId);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->toLocalJson(), report.toLocalJson());
  const std::string key = home::ProtocolTestStore::key(scopeText, kTestedServerId);
  const std::optional<std::string> stored = app.composition().preferences()->getString(key);
  ASSERT_TRUE(stored.has_value());
  const api::Json document = api::Json::parse(*stored);
  std::vector<std::string> keys;
  for (const auto &[name, value] : document.items()) keys.push_back(name);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"run_id", "server_id", "completed_at", "network_type",
                                      "results", "network_session", "use_in_auto", "is_complete"}));
  EXPECT_EQ(document["results"][1].size(), c.failingKeys) << document["results"][1].dump();
  EXPECT_FALSE(app.composition().preferences()->getString(key + ".partial").has_value());

  // One issue per candidate and one for the user's own tunnel, which is back.
  ASSERT_TRUE(app.waitUntil([&] { return record->recovery.size() == 2; }, 30000))
      << record->recovery.join(" | ").toStdString();
  EXPECT_EQ(record->recovery, (QStringList{"Reconnecting VPN\u2026", "VPN connected"}));
  EXPECT_EQ(backend->issuedCount() - issuedBefore, 4);
  EXPECT_EQ(app.face().connectionStateName(), "connected");
  EXPECT_EQ(backend->currentSlug(), "wireguard");
  expectNoTestTunnel();
  app.face().setStableConnection(true);
}

INSTANTIATE_TEST_SUITE_P(Verification, ProtocolTestWholeRunTest,
                         ::testing::Values(WholeRunCase{"ExitCheckOfTheTest", false,
                                                        ProtocolTestOutcome::trafficUnverified, 3},
                                           WholeRunCase{"ConnectVerification", true,
                                                        ProtocolTestOutcome::connectionFailed, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Stopping the test during the second protocol keeps the first result in a partial report,
// takes the second tunnel down and brings the user's tunnel back.
TEST_F(ProtocolTestEndToEndTest, StoppedByTheUserKeepsAPartialReportAndRestores) {
  ASSERT_TRUE(connectUser());
  const std::shared_ptr<RunRecord> record = start([this](ProtocolTestPhase phase,
                                                         std::optional<std::int64_t> id) {
    if (phase == ProtocolTestPhase::downloading && id == 4)
      api::CorvaneRequestCancellation(page().protocolTestTunnel().protocolTestCancellation.value())
          .cancel();
  });
  ASSERT_TRUE(app.waitUntil([&] { return record->done; }, 120000));
  ASSERT_TRUE(record->report.has_value());
  ASSERT_EQ(record->report->results.size(), 1u);
  EXPECT_EQ(record->report->results[0].outcome, ProtocolTestOutcome::passed);
  EXPECT_FALSE(record->report->isComplete);
  EXPECT_EQ(record->messages, QStringList{"Test cancelled."});
  const std::string key = home::ProtocolTestStore::key(scope(), kTestedServerId);
  EXPECT_TRUE(app.composition().preferences()->getString(key + ".partial").has_value());
  const std::optional<home::ProtocolTestReport> latest =
      app.composition().protocolTests().loadLatest(scope(), kTestedServerId);
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->toLocalJson(), record->report->toLocalJson());

  ASSERT_TRUE(app.waitUntil([&] { return record->recovery.size() == 2; }, 30000));
  EXPECT_EQ(record->recovery.last(), "VPN connected");
  EXPECT_EQ(backend->currentSlug(), "wireguard");
  expectNoTestTunnel();
}

// A network with another identity during the run stops it with that reason; without a
// connection before, nothing is reconnected.
TEST_F(ProtocolTestEndToEndTest, ANetworkChangeStopsTheRunWithItsReason) {
  const auto path = [](const char *identity) {
    platform::VpnNetworkPathSnapshot snapshot;
    snapshot.status = platform::VpnNetworkPathStatus::satisfied;
    snapshot.isReachable = true;
    snapshot.interfaceType = "wifi";
    snapshot.networkIdentity = identity;
    return snapshot;
  };
  platform::VpnNetworkPathSnapshot plain;
  plain.status = platform::VpnNetworkPathStatus::satisfied;
  plain.isReachable = true;
  restorePath = page().network().networkPath.value_or(plain);
  page().handleNetworkPathSnapshot(path("home"));
  const std::shared_ptr<RunRecord> record =
      start([this, path](ProtocolTestPhase phase, std::optional<std::int64_t> id) {
        if (phase == ProtocolTestPhase::downloading && id == 4)
          page().handleNetworkPathSnapshot(path("cafe"));
      });
  ASSERT_TRUE(app.waitUntil([&] { return record->done; }, 120000));
  EXPECT_EQ(record->messages,
            QStringList{"Your network changed. Start a new test for this network."});
  ASSERT_TRUE(record->report.has_value());
  EXPECT_EQ(record->report->results.size(), 1u);
  EXPECT_FALSE(record->report->isComplete);
  EXPECT_TRUE(record->recovery.isEmpty());
  EXPECT_EQ(app.face().connectionStateName(), "disconnected");
  expectNoTestTunnel();
}

// What the service's firewall holds, read over its pipe on a thread of its own as fast as the
// service answers, for as long as the sampler lives.
class KillSwitchSampler {
 public:
  explicit KillSwitchSampler(std::string pipe)
      : pipe_(std::move(pipe)), thread_([this] { sample(); }) {}
  ~KillSwitchSampler() {
    running_ = false;
    thread_.join();
  }
  // Only what is read while watching counts.
  void watch(bool on) { watching_ = on; }
  // The statuses read while watching, each change once.
  QStringList watched() const {
    std::lock_guard lock(mutex_);
    return watched_;
  }
  std::size_t readsWatched() const { return reads_; }
  std::string now() const { return read(); }

 private:
  std::string read() const {
    native::SystemPipeConnector connector;
    native::ManualClock clock;
    plugin::TunnelServiceClient client(connector, clock, pipe_);
    std::string reply;
    std::string error;
    if (!client.SendTunnelServiceRequest(manager_pipe::ManagerCommand::KillSwitchStatus, "", &reply,
                                         error, 1000))
      return "unreadable: " + error;
    return reply;
  }
  void sample() {
    while (running_) {
      const bool counted = watching_;
      const std::string status = read();
      if (!counted || !watching_) continue;
      ++reads_;
      std::lock_guard lock(mutex_);
      if (watched_.isEmpty() || watched_.last() != QString::fromStdString(status))
        watched_ << QString::fromStdString(status);
    }
  }

  std::string pipe_;
  std::atomic<bool> running_{true};
  std::atomic<bool> watching_{false};
  std::atomic<std::size_t> reads_{0};
  mutable std::mutex mutex_;
  QStringList watched_;
  std::thread thread_;
};

struct KillSwitchRunCase {
  const char *name;
  bool userConnected;
  // The candidate during whose download the user stops the run.
  std::optional<std::int64_t> stoppedAt;
};

class ProtocolTestKillSwitchTest : public ProtocolTestEndToEndTest,
                                   public ::testing::WithParamInterface<KillSwitchRunCase> {
 protected:
  void TearDown() override {
    app.face().setKillSwitch(false);
    app.waitUntil([&] { return !app.face().preferences().value("killSwitch").toBool(); }, 5000);
    ProtocolTestEndToEndTest::TearDown();
  }
};

// With the kill switch on, the block stands from the first tunnel of the run (or the user's,
// when connected) until the run is over: no stop between two test tunnels lifts it. After the
// run it comes down with no tunnel left, or stays with the user's tunnel brought back.
TEST_P(ProtocolTestKillSwitchTest, TheBlockHoldsBetweenTestTunnelsAndFollowsTheRunsEnd) {
  const KillSwitchRunCase &c = GetParam();
  app.face().setKillSwitch(true);
  ASSERT_TRUE(
      app.waitUntil([&] { return app.face().preferences().value("killSwitch").toBool(); }, 5000));
  // Shared with the run's callbacks, which may outlive a case that stopped early.
  const auto sampler = std::make_shared<KillSwitchSampler>(app.servicePipe());
  const auto stepsDone = std::make_shared<int>(0);
  if (c.userConnected) {
    ASSERT_TRUE(connectUser());
    ASSERT_TRUE(app.waitUntil([&] { return sampler->now() == "installed"; }, 5000));
    sampler->watch(true);
  } else {
    ASSERT_EQ(sampler->now(), "absent") << "stored while disconnected, not armed";
  }

  const std::shared_ptr<RunRecord> record =
      start([this, c, sampler, stepsDone](ProtocolTestPhase phase, std::optional<std::int64_t> id) {
        // From the first test tunnel's download on, the block must be up.
        if (phase == ProtocolTestPhase::downloading) sampler->watch(true);
        if (phase == ProtocolTestPhase::downloading && id == c.stoppedAt) {
          // Without a tunnel to bring back, the stop ends the run's block: checked below.
          if (!c.userConnected) sampler->watch(false);
          api::CorvaneRequestCancellation(
              page().protocolTestTunnel().protocolTestCancellation.value())
              .cancel();
        }
        // The last step's stop: what follows is the run's end, checked below.
        if (phase == ProtocolTestPhase::switching && !id && ++*stepsDone == 3 && !c.userConnected)
          sampler->watch(false);
      });
  ASSERT_TRUE(app.waitUntil([&] { return record->done; }, 120000))
      << record->progress.join(" ").toStdString();
  ASSERT_TRUE(record->report.has_value()) << record->messages.join(" | ").toStdString();
  EXPECT_EQ(record->report->results.size(), c.stoppedAt ? 1u : 3u);

  if (c.userConnected) {
    ASSERT_TRUE(app.waitUntil([&] { return record->recovery.size() == 2; }, 30000));
    EXPECT_EQ(record->recovery.last(), "VPN connected");
    sampler->watch(false);
    EXPECT_EQ(sampler->now(), "installed") << "the user's tunnel is back behind the block";
  } else {
    sampler->watch(false);
    EXPECT_TRUE(app.waitUntil([&] { return sampler->now() == "absent"; }, 10000))
        << "no tunnel is left, so nothing may stay blocked";
    EXPECT_EQ(app.face().connectionStateName(), "disconnected");
  }
  EXPECT_GT(sampler->readsWatched(), 20u);
  EXPECT_EQ(sampler->watched(), QStringList{"installed"})
      << sampler->watched().join(" -> ").toStdString();
  expectNoTestTunnel();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProtocolTestKillSwitchTest,
    ::testing::Values(KillSwitchRunCase{"FromDisconnectedWholeRun", false, std::nullopt},
                      KillSwitchRunCase{"FromDisconnectedStoppedMidRun", false, 4},
                      KillSwitchRunCase{"FromConnectedStoppedMidRun", true, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// A quit request while the test runs is refused and changes nothing.
TEST_F(ProtocolTestEndToEndTest, AQuitRequestWhileTheTestRunsIsRefused) {
  std::optional<home::AppExitAnswer> answer;
  const std::shared_ptr<RunRecord> record =
      start([&](ProtocolTestPhase phase, std::optional<std::int64_t> id) {
        if (phase != ProtocolTestPhase::downloading || id != 1 || answer) return;
        [](std::shared_ptr<home::HomePageState> page,
           std::optional<home::AppExitAnswer> &out) -> QCoro::Task<> {
          out = co_await page->didRequestAppExit();
        }(app.composition().page(), answer);
      });
  ASSERT_TRUE(app.waitUntil([&] { return record->done; }, 120000));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, home::AppExitAnswer::cancel);
  ASSERT_TRUE(record->report.has_value());
  EXPECT_EQ(record->report->results.size(), 3u);
  expectNoTestTunnel();
}

class ProtocolPickerEndToEndTest : public ProtocolTestEndToEndTest {
 protected:
  void TearDown() override {
    app.face().setThemeMode("light");
    app.face().setLanguage("en");
    app.window().resize(1100, 900);
    app.face().closeProtocolPicker();
    ProtocolTestEndToEndTest::TearDown();
  }
  home::ProtocolPickerFace &picker() { return *app.face().protocolPicker(); }
  QQuickItem *row(const QString &title) { return app.find("corvane-protocol-" + title); }
  // Clicks the item once it is on screen; false when it never shows.
  bool press(const QString &name) {
    if (!app.waitUntil([&] { return app.find(name) != nullptr; }, 5000)) return false;
    app.click(app.find(name));
    return true;
  }
  QString rowStatus(const QString &title) {
    QQuickItem *item = row(title);
    QQuickItem *status = item ? findShown(item, "corvane-protocol-status") : nullptr;
    return status ? status->property("text").toString() : QString();
  }
  // The window in light and dark, English and Arabic, wide and narrow, when pictures are asked.
  void drawVariants(const QString &name) {
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
      for (const char *language : {"en", "ar"}) {
        for (const QSize size : {QSize(1100, 900), QSize(420, 860)}) {
          app.face().setThemeMode(theme);
          app.face().setLanguage(language);
          app.window().resize(size);
          app.waitUntil([] { return false; }, 350);
          app.window().grabWindow().save(
              QStringLiteral("%1/%2-%3-%4-%5.png")
                  .arg(folder, name, theme, language, size.width() > 600 ? "wide" : "narrow"));
        }
      }
    }
    app.face().setThemeMode("light");
    app.face().setLanguage("en");
    app.window().resize(1100, 900);
  }
};

// The user runs the test from the picker: confirmation, the running card, the ranking shown
// after, and a chosen protocol reconnects the user's tunnel with it.
TEST_F(ProtocolPickerEndToEndTest, RunFromThePickerShowsTheRankingAndAChoiceReconnects) {
  app.face().setStableConnection(false);
  ASSERT_TRUE(connectUser());
  backend->setFailingExit("vless");
  backend->setSlowDownload("xray", std::chrono::milliseconds(2500));
  app.face().openProtocolPicker();
  ASSERT_TRUE(
      app.waitUntil([&] { return app.find("corvane-protocol-test-start") != nullptr; }, 10000));
  EXPECT_EQ(app.text("corvane-protocol-test-title"), "Find your best protocol");
  drawVariants("protocol-test-panel-new");

  ASSERT_TRUE(press("corvane-protocol-test-start"));
  ASSERT_TRUE(app.waitUntil(
      [&] { return app.find("corvane-protocol-test-confirmation-title") != nullptr; }, 10000));
  EXPECT_EQ(app.text("corvane-protocol-test-confirmation-title"),
            "Test on " + picker().serverName());
  EXPECT_TRUE(app.text("corvane-protocol-test-confirmation-body")
                  .startsWith("3 protocols will be tested. This can take several minutes"))
      << app.text("corvane-protocol-test-confirmation-body").toStdString();
  EXPECT_TRUE(app.text("corvane-protocol-test-confirmation-body")
                  .endsWith("Keep CorvaneVPN open and your computer awake."));
  // The third protocol's downloads are held while the running card is drawn.
  QMetaObject::Connection held =
      QObject::connect(&picker(), &home::ProtocolPickerFace::changed, [&] {
        if (picker().testRunning() && picker().completedCount() == 2) backend->holdDownloads(true);
      });
  ASSERT_TRUE(press("corvane-protocol-test-confirmation-start"));
  ASSERT_TRUE(
      app.waitUntil([&] { return app.find("corvane-protocol-test-running") != nullptr; }, 10000));
  EXPECT_EQ(app.find("corvane-protocol-picker-close"), nullptr) << "no close while running";
  ASSERT_TRUE(app.waitUntil(
      [&] { return picker().completedCount() == 2 && picker().phase() == "downloading"; }, 60000));
  QObject::disconnect(held);
  EXPECT_EQ(app.text("corvane-protocol-picker-title"), "Protocol test");
  EXPECT_EQ(app.text("corvane-protocol-test-progress"), "2 of 3 protocols tested");
  EXPECT_EQ(rowStatus("Xray VLESS"), "Testing…");
  EXPECT_EQ(rowStatus("WireGuard"), "Passed");
  EXPECT_EQ(rowStatus("VLESS Reality"), "Traffic unverified");
  drawVariants("protocol-test-running");
  backend->holdDownloads(false);

  ASSERT_TRUE(app.waitUntil([&] { return !picker().testRunning(); }, 120000));
  ASSERT_TRUE(
      app.waitUntil([&] { return app.find("corvane-protocol-test-title") != nullptr; }, 5000));
  EXPECT_EQ(app.text("corvane-protocol-test-title"), "Best in this test · WireGuard");
  QQuickItem *wireGuard = row("WireGuard");
  ASSERT_NE(wireGuard, nullptr);
  EXPECT_NE(findShown(wireGuard, "corvane-protocol-rank-1"), nullptr);
  EXPECT_NE(findShown(wireGuard, "corvane-protocol-fastest"), nullptr);
  EXPECT_NE(findShown(row("Xray VLESS"), "corvane-protocol-rank-2"), nullptr);
  EXPECT_EQ(rowStatus("VLESS Reality"), "Traffic unverified");
  // Ranked rows first, then the tested one without a place.
  EXPECT_LT(wireGuard->mapToScene({0, 0}).y(), row("Xray VLESS")->mapToScene({0, 0}).y());
  EXPECT_LT(row("Xray VLESS")->mapToScene({0, 0}).y(),
            row("VLESS Reality")->mapToScene({0, 0}).y());
  ASSERT_TRUE(app.waitUntil(
      [&] {
        return app.face().connectionStateName() == "connected" &&
               !page().connection().connectionActionInFlight;
      },
      30000));
  drawVariants("protocol-picker-results");

  // Xray from the picker: the user's tunnel reconnects with it. A tall window shows every row.
  app.window().resize(1100, 1400);
  app.waitUntil([] { return false; }, 300);
  ASSERT_TRUE(press("corvane-protocol-Xray VLESS"));
  EXPECT_EQ(app.text("corvane-protocol-choice"), "Xray VLESS");
  ASSERT_TRUE(press("corvane-protocol-apply"));
  ASSERT_TRUE(app.waitUntil([&] { return backend->currentSlug() == "xray"; }, 30000));
  ASSERT_TRUE(
      app.waitUntil([&] { return app.face().connectionStateName() == "connected"; }, 30000));
  EXPECT_EQ(app.face().selectedProtocolLabel(), "Xray VLESS");
  app.face().selectProtocol("auto");
  app.face().setStableConnection(true);
  expectNoTestTunnel();
}

}  // namespace
}  // namespace corvane::ui::testing
