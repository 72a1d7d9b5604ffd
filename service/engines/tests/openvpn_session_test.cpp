#include "service/engines/openvpn_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "native/files.h"
#include "native/recording/fixed_network_adapter_class.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

using native::OpenVpnCoreScript;
using Step = native::OpenVpnCoreStep;

const std::string kProfile =
    "client\ndev tun\nremote vpn.example.test 1194 udp\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n"
    "<key>\nK\n</key>\n";

class OpenVpnSessionTest : public ::testing::Test {
 protected:
  OpenVpnSessionTest() : environment_({{"CORVANE_PROGRAM_DATA_DIR", root_.Path()}}) {
    clock_.SetLocalTime({9, 4, 3, 21});
  }

  // Sessions run on threads this fixture can wait for, so none outlives the
  // clock and folder it uses.
  OpenVpnSessionEngine &Engine(std::optional<OpenVpnCoreScript> script = std::nullopt) {
    auto core = std::make_shared<native::OpenVpnCoreContext>();
    core->clock = &clock_;
    core->script = std::move(script);
    OpenVpnSessionDependencies dependencies;
    dependencies.stopWireGuard = [this](std::string &error) {
      ++wireGuardStops_;
      error = wireGuardError_;
      return wireGuardError_.empty();
    };
    dependencies.adapters = std::make_shared<native::FixedNetworkAdapterClass>(
        std::vector<native::NetworkClassEntry>{{"W", "{w}", native::kWintunComponentId}});
    dependencies.core = core;
    dependencies.environment = &environment_;
    if (!detachThreads_)
      dependencies.startThread = [this](std::function<void()> body) {
        if (refuseThreads_) return false;
        if (deferThreads_) {
          deferred_.push_back(std::move(body));
        } else {
          threads_.emplace_back(std::move(body));
        }
        return true;
      };
    engine_ = std::make_unique<OpenVpnSessionEngine>(std::move(dependencies));
    return *engine_;
  }

  void TearDown() override {
    if (engine_) engine_->Stop();
    for (auto &thread : threads_) thread.join();
  }

  std::string Log() {
    std::error_code error;
    return native::ReadFileLimited(root_.Child("CorvaneVPN/OpenVPN/runtime.log"), 1 << 22, error)
        .value_or("");
  }

  // Waits (10 s at most, real time) for what another thread will do.
  bool Eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool StatusBecomes(const std::string &status) {
    return Eventually([&] { return engine_->DescribeStatus() == status; });
  }
  bool LogHas(const std::string &text) {
    return Eventually([&] { return Log().find(text) != std::string::npos; });
  }

  native::TemporaryFolder root_;
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  std::unique_ptr<OpenVpnSessionEngine> engine_;
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> deferred_;
  bool deferThreads_ = false;
  bool refuseThreads_ = false;
  bool detachThreads_ = false;
  int wireGuardStops_ = 0;
  std::string wireGuardError_;
};

TEST_F(OpenVpnSessionTest, ConnectsReportsAndStops) {
  auto &engine = Engine();
  EXPECT_EQ(engine.DescribeStatus(), "disconnected");
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error)) << error;
  EXPECT_EQ(wireGuardStops_, 1);
  ASSERT_TRUE(StatusBecomes("connected"));
  EXPECT_TRUE(engine.IsSessionRunning());

  engine.Stop();
  EXPECT_EQ(engine.DescribeStatus(), "disconnected");
  ASSERT_TRUE(LogHas("[info] OpenVPN disconnected.\r\n"));
  EXPECT_TRUE(Eventually([&] { return !engine.IsSessionRunning(); }));
  const std::string log = Log();
  EXPECT_EQ(log.rfind("09:04:03.021 [debug] OpenVPN3 Windows runtime starting: "
                      "remote=vpn.example.test:1194, proto=UDP, windowsDriver=wintun-default, ",
                      0),
            0u)
      << log;
  for (const char *line :
       {"09:04:03.021 [debug] OpenVPN event: CONNECTED vpn.example.test:1194 (UDP)\r\n",
        "09:04:03.021 [info] OpenVPN connected.\r\n",
        "09:04:03.021 [debug] OpenVPN event: DISCONNECTED\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

struct RefusalCase {
  const char *name;
  std::string profile;
  std::string wireGuardError;
  std::string error;
  std::string status;
  int wireGuardStops;
};

class OpenVpnStartRefusalTest : public OpenVpnSessionTest,
                                public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenVpnStartRefusalTest, FailsTheStart) {
  auto &engine = Engine();
  wireGuardError_ = GetParam().wireGuardError;
  std::string error;
  EXPECT_FALSE(engine.Start(GetParam().profile, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(engine.DescribeStatus(), GetParam().status);
  EXPECT_EQ(wireGuardStops_, GetParam().wireGuardStops);
  EXPECT_FALSE(engine.IsSessionRunning());
  EXPECT_TRUE(threads_.empty());
}

const char kRejected[] = "OpenVPN3 eval_config failed: option_error: remote option not specified";

INSTANTIATE_TEST_SUITE_P(
    Starts, OpenVpnStartRefusalTest,
    ::testing::Values(RefusalCase{"empty", "", "", "OpenVPN config is empty.", "disconnected", 0},
                      RefusalCase{"wireGuardStays", kProfile, "WireGuard stop failed: busy.",
                                  "WireGuard stop failed: busy.", "disconnected", 1},
                      RefusalCase{"rejected", "dev tun\n", "", kRejected,
                                  std::string("error\n") + kRejected, 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct EndCase {
  const char *name;
  std::string profile;
  std::optional<OpenVpnCoreScript> script;
  std::string status;
};

class OpenVpnSessionEndTest : public OpenVpnSessionTest,
                              public ::testing::WithParamInterface<EndCase> {};

TEST_P(OpenVpnSessionEndTest, ReachesTheStatusCommand) {
  auto &engine = Engine(GetParam().script);
  std::string error;
  ASSERT_TRUE(engine.Start(GetParam().profile, error)) << error;
  EXPECT_TRUE(StatusBecomes(GetParam().status)) << engine.DescribeStatus();
  EXPECT_TRUE(Eventually([&] { return !engine.IsSessionRunning(); }));
  const auto level = GetParam().status == "disconnected" ? "[info] " : "[error] ";
  const auto message = GetParam().status == "disconnected"
                           ? std::string("OpenVPN disconnected.")
                           : GetParam().status.substr(GetParam().status.find('\n') + 1);
  EXPECT_TRUE(LogHas(level + message + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, OpenVpnSessionEndTest,
    ::testing::Values(
        EndCase{"externalPki", "remote h 1\nmanagement-external-key\n<ca>\nCA\n</ca>\n",
                std::nullopt, "error\nOpenVPN external PKI profiles are not wired yet."},
        EndCase{
            "encryptedKey",
            "remote h 1\n<ca>\nCA\n</ca>\n<key>\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n</key>\n",
            std::nullopt, "error\nEncrypted OpenVPN private keys are not wired yet."},
        EndCase{"needsCredentials", kProfile + "auth-user-pass\n", std::nullopt,
                "error\nthe profile needs a username and password and none were given"},
        EndCase{"transportClosedEarly", kProfile,
                OpenVpnCoreScript{{Step::MakeEvent("TRANSPORT_ERROR", "refused", true)}, {}},
                "error\nOpenVPN event: TRANSPORT_ERROR refused"},
        EndCase{"serverEndsAfterConnect", kProfile,
                OpenVpnCoreScript{{Step::MakeEvent("CONNECTED"),
                                   Step::MakeEnd(true, "AUTH_FAILED", "session expired")},
                                  {}},
                "error\nsession expired"},
        EndCase{"serverEndsCleanly", kProfile,
                OpenVpnCoreScript{{Step::MakeEvent("CONNECTED"), Step::MakeEnd(false, "", "")}, {}},
                "disconnected"},
        EndCase{"quietEndUsesTheCode", kProfile,
                OpenVpnCoreScript{{Step::MakeEvent("CONNECTED"), Step::MakeEnd(true, "X_FAIL", "")},
                                  {}},
                "error\nX_FAIL"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OpenVpnSessionTest, ConnectionThatNeverComesUpTimesOutOnTheClock) {
  auto &engine = Engine(OpenVpnCoreScript{
      {Step::MakeEvent("WAIT"), Step::MakeEvent("RECONNECTING"), Step::MakeHold()}, {}});
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  ASSERT_TRUE(LogHas("OpenVPN event: RECONNECTING"));
  // Not connected yet: a reconnect event changes nothing.
  EXPECT_EQ(engine.DescribeStatus(), "connecting");
  clock_.Advance(29999);
  EXPECT_EQ(engine.DescribeStatus(), "connecting");
  clock_.Advance(1);
  EXPECT_TRUE(StatusBecomes("error\nconnection timeout"));
}

TEST_F(OpenVpnSessionTest, DropAfterConnectRebuildsAndReturns) {
  auto &engine = Engine(OpenVpnCoreScript{
      {Step::MakeEvent("CONNECTED"), Step::MakeWait(10000), Step::MakeEvent("RECONNECTING"),
       Step::MakeWait(5000), Step::MakeEvent("CONNECTED", "again")},
      {}});
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  ASSERT_TRUE(StatusBecomes("connected"));
  clock_.Advance(10000);
  ASSERT_TRUE(StatusBecomes("reconnecting"));
  EXPECT_TRUE(LogHas("[warn] OpenVPN is rebuilding the session.\r\n"));
  clock_.Advance(5000);
  ASSERT_TRUE(LogHas("OpenVPN event: CONNECTED again"));
  EXPECT_TRUE(StatusBecomes("connected"));
}

TEST_F(OpenVpnSessionTest, NetworkChangeReconnectsOnlyARunningSession) {
  auto &engine = Engine();
  engine.ReconnectSession();  // nothing to reconnect
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  ASSERT_TRUE(StatusBecomes("connected"));
  engine.ReconnectSession();
  ASSERT_TRUE(LogHas("[warn] OpenVPN is rebuilding the session.\r\n"));
  EXPECT_TRUE(LogHas("OpenVPN event: RECONNECTING"));
  EXPECT_TRUE(StatusBecomes("connected"));

  engine.Stop();
  EXPECT_FALSE(engine.IsSessionRunning());
  engine.ReconnectSession();
  EXPECT_EQ(engine.DescribeStatus(), "disconnected");
}

TEST_F(OpenVpnSessionTest, ReplacedSessionNoLongerSpeaksForTheStatus) {
  auto &engine = Engine(OpenVpnCoreScript{{Step::MakeEvent("WAIT"), Step::MakeHold()}, {}});
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  ASSERT_TRUE(LogHas("OpenVPN event: WAIT"));
  ASSERT_TRUE(engine.Start(kProfile, error));
  EXPECT_EQ(wireGuardStops_, 2);
  ASSERT_EQ(threads_.size(), 2u);
  threads_[0].join();  // the first session has wound down and reported its end
  threads_.erase(threads_.begin());
  EXPECT_NE(Log().find("[info] OpenVPN disconnected.\r\n"), std::string::npos);
  EXPECT_EQ(engine.DescribeStatus(), "connecting");
  EXPECT_TRUE(engine.IsSessionRunning());
}

TEST_F(OpenVpnSessionTest, StopBeforeTheLibraryRunsStillEndsTheSession) {
  deferThreads_ = true;
  auto &engine = Engine();
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  EXPECT_TRUE(engine.IsSessionRunning());
  engine.Stop();
  ASSERT_EQ(deferred_.size(), 1u);
  deferred_.front()();  // the thread gets to run only now
  const std::string log = Log();
  EXPECT_EQ(log.find("OpenVPN event:"), std::string::npos) << log;
  EXPECT_NE(log.find("[info] OpenVPN disconnected.\r\n"), std::string::npos);
  EXPECT_EQ(engine.DescribeStatus(), "disconnected");
  EXPECT_FALSE(engine.IsSessionRunning());
}

TEST_F(OpenVpnSessionTest, EngineLetsItsDetachedSessionFinishBeforeItGoes) {
  detachThreads_ = true;
  auto &engine = Engine();
  std::string error;
  ASSERT_TRUE(engine.Start(kProfile, error));
  ASSERT_TRUE(StatusBecomes("connected"));
  engine_.reset();
  EXPECT_NE(Log().find("[info] OpenVPN disconnected.\r\n"), std::string::npos);
}

TEST_F(OpenVpnSessionTest, ThreadThatCannotStartFailsTheStart) {
  refuseThreads_ = true;
  auto &engine = Engine();
  std::string error;
  EXPECT_FALSE(engine.Start(kProfile, error));
  EXPECT_EQ(error, "OpenVPN session thread could not be started.");
  EXPECT_EQ(engine.DescribeStatus(), "error\nOpenVPN session thread could not be started.");
  EXPECT_FALSE(engine.IsSessionRunning());
}

TEST(OpenVpnServiceStatusTest, ErrorCarriesItsMessageOnlyWhenThereIsOne) {
  OpenVpnServiceStatus status;
  EXPECT_EQ(status.Describe(), "disconnected");
  status.Set("error", "");
  EXPECT_EQ(status.Describe(), "error");
  status.Set("error", "bad");
  EXPECT_EQ(status.Describe(), "error\nbad");
  status.Set("connected", "ignored");
  EXPECT_EQ(status.Describe(), "connected");
}

}  // namespace
}  // namespace corvane::service
