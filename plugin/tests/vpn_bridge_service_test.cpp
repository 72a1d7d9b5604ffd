// The plugin against the real service binary in a private root, with the
// stand-in engine programs and tunnel libraries installed beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "native/files.h"
#include "native/pipe_client.h"
#include "native/recording/map_environment.h"
#include "native/recording/virtual_adapter.h"
#include "native/service_control.h"
#include "plugin/tests/plugin_harness.h"
#include "plugin/vpn_bridge_plugin_c_api.h"
#include "service/client_authorization.h"
#include "service/testing/service_process.h"

namespace corvane::plugin::testing {
namespace {

using manager_pipe::ManagerCommand;

const std::string kWireGuard =
    "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n[Peer]\nPublicKey = "
    "p\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
// Has no inbound of its own: the connect test expects the plugin to log that it enabled the
// app-owned tun inbound. The same text serves vless, trojan and singBox profiles, so the protocol
// label need not match the outbound type.
const std::string kSingBox = R"({"outbounds":[{"type":"direct","tag":"direct"}]})";
const std::string kXray =
    R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"freedom"}],)"
    R"("standIn":{"echo":false,"adapter":{"name":"corvane-xray0"}}})";

// Each test gets a fresh fixture, hence its own service process and root. Tests compare two views
// of one tunnel: what the plugin answers through its method channel, and what the service says to
// a separate client in Status.
class ServiceTest : public ::testing::Test {
 protected:
  // The folder is filled before the service starts, so it never runs beside a half-installed set
  // of files. If the last assertion fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      fs::copy_file(CORVANE_STAND_IN_ENGINE, service.ServiceFolder() + "/" + program);
    }
    // These files hold plain text and could not be loaded as libraries; they only have to exist.
    // Each temporary stream closes at the end of its statement, so the content is on disk before
    // Start.
    for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(service.ServiceFolder() + "/" + file) << "stand-in";
    }
    ASSERT_TRUE(service.Start());
  }

  // The per-tunnel service outlives this test's processes otherwise.
  void TearDown() override {
    // A map stands in for the process environment, so this control works on the test's own
    // ProgramData folder and leaves the variables of the test process alone.
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", service.Root() + "/ProgramData");
    auto services = native::CreateServiceControl(environment);
    native::ErrorCode error = 0;
    // The tunnel's own service goes first, then the manager. The error is deliberately not
    // checked: many tests have already stopped their tunnel, and then there is nothing left to
    // stop.
    for (const char *name : {"WireGuardTunnel$CorvaneVPN", "CorvaneVPNService"}) {
      services->StopService(name, error);
    }
  }

  // Harnesses made here share the one service pipe, but each has its own root and so its own state
  // file. Register is left to the caller, because some tests must put a state file, or a folder in
  // its place, there first.
  std::unique_ptr<PluginHarness> NewPlugin() {
    auto harness = std::make_unique<PluginHarness>(service.PipePath());
    std::error_code error;
    native::EnsureFolderTree(harness->root.Child("Runner"), error);
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      std::ofstream(harness->root.Child("Runner/") + program) << "stand-in";
    }
    return harness;
  }

  // What the service says, asked directly.
  std::string Status(ManagerCommand command) {
    native::SystemPipeConnector connector;
    native::ManualClock clock;
    TunnelServiceClient client(connector, clock, service.PipePath());
    std::string reply;
    std::string error;
    // A failed request returns its error text in place of a status. A comparison then prints the
    // reason, and WaitForStatus sees a text that does not match and asks again.
    if (!client.SendTunnelServiceRequest(command, "", &reply, error, 1000)) return error;
    return reply;
  }

  // For states that may follow a command's answer with a delay, such as the firewall rules. A
  // match on the first read returns without sleeping; otherwise it asks about every 20 ms for 5 s.
  // The deadline is tested between requests, so a slow one can overrun it.
  bool WaitForStatus(ManagerCommand command, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Status(command) == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Outlives the harnesses, which are locals of the test bodies, and is still alive in TearDown,
  // which needs its Root.
  service::testing::ServiceProcess service;
};

// Keeps the order of arrival, since callers compare whole lists. Every entry must carry a message
// field.
std::vector<std::string> Messages(const EventRecorder &logs) {
  std::vector<std::string> messages;
  for (const auto &entry : logs.events) messages.push_back(Field(entry, "message")->asString());
  return messages;
}

TEST_F(ServiceTest, SingBoxConnectRunsTheEngineUntilDisconnect) {
  auto plugin = NewPlugin();
  plugin->Register();
  // Both recorders listen before the connect, so the event count and the log order checked below
  // cover it from its first step.
  EventRecorder snapshots(*plugin, "vpn_platform/snapshots");
  snapshots.Listen();
  EventRecorder logs(*plugin, "vpn_platform/logs");
  logs.Listen();
  // The tunnel adapter a real sing-box brings up; the stand-in program makes none.
  std::error_code error;
  // The adapter is set up for the kill switch case: later tests connect the same config without
  // the kill switch and without any adapter. The handle stays in scope until the test ends.
  const auto adapter =
      native::CreateVirtualAdapter(native::VirtualAdapterFolder(service.Root() + "/ProgramData"),
                                   "CorvaneVPN", {"172.19.0.1"}, native::kAssignIndex, error);
  ASSERT_TRUE(adapter) << error.message();

  // The last argument turns the kill switch on for this profile, which is why the first log line
  // below reports it armed.
  const Answer answer = plugin->Call("connect", ProfileArguments("vless", kSingBox, true));
  ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
  EXPECT_EQ(answer.value, EncodableValue());
  plugin->Settle();
  ASSERT_EQ(snapshots.events.size(), 2u) << "preparing and connecting coalesce into one event";
  // The time can be compared exactly because the harness supplies the plugin's clock value through
  // now.
  EXPECT_EQ(snapshots.events[1],
            EncodableValue(EncodableMap{{"stage", "connected"},
                                        {"activeProfileId", "profile-1"},
                                        {"lastError", EncodableValue()},
                                        {"connectedAtEpochMillis", plugin->now.load()}}));
  // The file has the snapshot's fields, one key=value per line, plus the engine. That last line
  // lets a later plugin know which engine to ask about a tunnel it finds running.
  EXPECT_EQ(plugin->ReadStateFile(),
            "stage=connected\nactiveProfileId=profile-1\nlastError=\nconnectedAtEpochMillis=" +
                std::to_string(plugin->now.load()) + "\nengine=sing-box\n");
  const std::vector<std::string> lines = Messages(logs);
  // The order is part of the check: the kill switch is armed before the config is prepared and the
  // engine started.
  const std::vector<std::string> expected = {
      "Kill switch armed in the tunnel service.",
      "Tunnel service reports tunnel stopped.",
      "Preparing Sing-box for Frankfurt, Germany.",
      "Generated Windows config: final=direct; dns=corvane-dns; app-owned tun inbound enabled.",
      "Using Sing-box binary: " + plugin->root.Child("Runner/sing-box.exe"),
      "Generated Sing-box config for protected service handoff.",
      "Sing-box started in the Windows tunnel service for Frankfurt 1."};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Status(ManagerCommand::SingBoxStatus), "connected");

  // Polls keep the stage while the engine runs and report the firewall once.
  ASSERT_TRUE(WaitForStatus(ManagerCommand::KillSwitchStatus, "installed"));
  // Drops the connect's messages so that only those of the polls are counted. The wait above
  // ensures that the first poll already finds the rules installed.
  logs.events.clear();
  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(*Field(plugin->Call("getConnectionSnapshot").value, "stage"),
              EncodableValue("connected"));
  }
  plugin->Settle();
  // Two polls, one message: the first reports the change and the second finds nothing new to say.
  EXPECT_EQ(Messages(logs), std::vector<std::string>{"Kill switch firewall rules are installed."});

  EXPECT_EQ(plugin->Call("disconnect").kind, Answer::Kind::Success);
  // Read without waiting, so the answer to disconnect must come after the engine has stopped and
  // the rules are gone.
  EXPECT_EQ(Status(ManagerCommand::SingBoxStatus), "disconnected");
  EXPECT_EQ(Status(ManagerCommand::KillSwitchStatus), "absent") << "the user's disconnect lifts it";
  EXPECT_EQ(*Field(plugin->Call("getConnectionSnapshot").value, "stage"),
            EncodableValue("disconnected"));
}

TEST_F(ServiceTest, XrayStoppedBehindThePluginsBackFallsBackToDisconnected) {
  auto plugin = NewPlugin();
  plugin->Register();
  const Answer answer = plugin->Call("connect", ProfileArguments("xray", kXray));
  ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
  // Pins the stage as connected first, so the later disconnected can only come from the stop in
  // between.
  EXPECT_EQ(*Field(plugin->Call("getConnectionSnapshot").value, "stage"),
            EncodableValue("connected"));
  native::SystemPipeConnector connector;
  native::ManualClock clock;
  std::string error;
  // The stop comes from a second client, so the plugin is not told of it and must learn it from
  // the service at its next snapshot. The result is not checked here; a failed stop would leave
  // the stage connected and fail the last expectation.
  TunnelServiceClient(connector, clock, service.PipePath())
      .SendTunnelServiceRequest(ManagerCommand::XrayStop, "", nullptr, error, 1000);
  EXPECT_EQ(*Field(plugin->Call("getConnectionSnapshot").value, "stage"),
            EncodableValue("disconnected"));
}

TEST_F(ServiceTest, WireGuardTunnelIsAdoptedByAPluginStartedWhileItRuns) {
  auto first = NewPlugin();
  first->Register();
  const Answer answer = first->Call("connect", ProfileArguments("wireGuard", kWireGuard));
  ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "running");

  // As after a killed application: the next plugin finds the state file and
  // the tunnel still up.
  auto second = NewPlugin();
  // The harnesses have separate roots, so the file is carried over by hand, and before Register,
  // so it is there when the plugin starts. The first plugin is not shut down, as that would stop
  // the tunnel.
  second->WriteStateFile(first->ReadStateFile());
  second->Register();
  const EncodableValue adopted = second->Call("getConnectionSnapshot").value;
  EXPECT_EQ(*Field(adopted, "stage"), EncodableValue("connected"));
  EXPECT_EQ(*Field(adopted, "activeProfileId"), EncodableValue("profile-1"));

  // A normal exit stops every engine.
  second->Shutdown();
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "stopped");
  // The first plugin last knew a running tunnel; its snapshot asks the service again and drops the
  // stale stage.
  EXPECT_EQ(*Field(first->Call("getConnectionSnapshot").value, "stage"),
            EncodableValue("disconnected"));
}

// As after a killed application, for each engine that runs as the service's child or session
// thread: the next plugin asks that engine, keeps the tunnel connected, and stops it on the
// user's disconnect.
TEST_F(ServiceTest, AChildEngineTunnelIsAdoptedByAPluginStartedWhileItRuns) {
  struct Case {
    const char *protocol;
    // A reference, so it must be bound to a string that outlives the loop, as the two file-level
    // configs do.
    const std::string &config;
    ManagerCommand status;
    const char *engine;
  };
  // Both rounds use the same service, so each must end with its engine stopped.
  for (const Case &c : {Case{"vless", kSingBox, ManagerCommand::SingBoxStatus, "sing-box"},
                        Case{"xray", kXray, ManagerCommand::XrayStatus, "xray"}}) {
    SCOPED_TRACE(c.protocol);
    auto first = NewPlugin();
    first->Register();
    const Answer answer = first->Call("connect", ProfileArguments(c.protocol, c.config));
    ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
    ASSERT_EQ(Status(c.status), "connected");
    const std::string left = first->ReadStateFile();
    // The newlines on both sides make this match a whole line: engine=sing-box passes, a longer
    // name starting the same way does not.
    EXPECT_NE(left.find(std::string("\nengine=") + c.engine + "\n"), std::string::npos) << left;

    auto second = NewPlugin();
    second->WriteStateFile(left);
    second->Register();
    const EncodableValue adopted = second->Call("getConnectionSnapshot").value;
    EXPECT_EQ(*Field(adopted, "stage"), EncodableValue("connected"));
    EXPECT_EQ(*Field(adopted, "activeProfileId"), EncodableValue("profile-1"));
    EXPECT_EQ(Status(c.status), "connected");

    // This plugin never connected anything itself, so it can stop the right engine only through
    // what it adopted.
    EXPECT_EQ(second->Call("disconnect").kind, Answer::Kind::Success);
    EXPECT_EQ(Status(c.status), "disconnected");
    EXPECT_EQ(second->ReadStateFile().find("engine="), std::string::npos);
    // Both are shut down inside the round, so no late stop from either can hit the engine of the
    // next one.
    second->Shutdown();
    first->Shutdown();
  }
}

// A state file that could not be written keeps an older stage (here: none at all); the next
// start asks the service, and the tunnel that runs is shown as connected, not UNPROTECTED.
TEST_F(ServiceTest, AnUnwritableStateFileDoesNotHideTheRunningTunnelAtTheNextStart) {
  auto first = NewPlugin();
  std::error_code error;
  // A folder where the file belongs refuses every write, also to root.
  ASSERT_TRUE(native::EnsureFolderTree(first->StateFilePath(), error)) << error.message();
  first->Register();
  EventRecorder logs(*first, "vpn_platform/logs");
  logs.Listen();
  const Answer answer = first->Call("connect", ProfileArguments("wireGuard", kWireGuard));
  ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
  first->Settle();
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "running");
  EXPECT_TRUE(std::filesystem::is_directory(first->StateFilePath())) << "nothing was written";
  const std::vector<std::string> said = Messages(logs);
  // A connect passes through several stages, each a possible reason to save, yet the user is told
  // of the failure a single time.
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string &message) {
                            return message.starts_with("Could not save the connection state");
                          }),
            1)
      << "said once";

  auto second = NewPlugin();
  // The second plugin gets the same obstacle and has no saved stage to read, so connected can come
  // only from the service.
  ASSERT_TRUE(native::EnsureFolderTree(second->StateFilePath(), error)) << error.message();
  second->Register();
  const EncodableValue adopted = second->Call("getConnectionSnapshot").value;
  EXPECT_EQ(*Field(adopted, "stage"), EncodableValue("connected"));
  second->Shutdown();
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "stopped");
}

// The service stopped under a running tunnel: the app gives up on it (the snapshot no longer
// finds the tunnel, and its disconnect cannot reach the service) while the per-tunnel service
// keeps it up. Once the service answers again, the owed stop goes out before any status read,
// so the tunnel is stopped and the stage says so; a quit with the service gone waits once.
TEST_F(ServiceTest, ATunnelGivenUpWhileTheServiceWasStoppedIsStoppedOnceItAnswersAgain) {
  auto plugin = NewPlugin();
  plugin->Register();
  ASSERT_EQ(plugin->Call("connect", ProfileArguments("wireGuard", kWireGuard)).kind,
            Answer::Kind::Success);
  ASSERT_EQ(Status(ManagerCommand::WireGuardStatus), "running");
  ASSERT_EQ(service.Stop(), 0);

  // Called for its effect: the plugin gets to notice that the service no longer answers. The
  // returned stage is not checked.
  plugin->Call("getConnectionSnapshot");
  EXPECT_EQ(plugin->Call("disconnect").kind, Answer::Kind::Success);
  EXPECT_EQ(*Field(plugin->Call("getConnectionSnapshot").value, "stage"),
            EncodableValue("disconnected"));

  ASSERT_TRUE(service.Start());
  // This call has to come before the Status read below, because it is the plugin's next contact
  // with the service and so carries the owed stop.
  const EncodableValue snapshot = plugin->Call("getConnectionSnapshot").value;
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "stopped");
  EXPECT_EQ(*Field(snapshot, "stage"), EncodableValue("disconnected"));
  EXPECT_EQ(plugin->Call("connect", ProfileArguments("wireGuard", kWireGuard)).kind,
            Answer::Kind::Success)
      << "nothing owed is left to stop the next tunnel";
  // If a stop were still owed, this snapshot would send it and the status below would read
  // stopped.
  plugin->Call("getConnectionSnapshot");
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "running");

  // Quitting over a live tunnel with the service gone again: the stops share one deadline.
  ASSERT_EQ(service.Stop(), 0);
  // Measured on the harness's tick clock, the one the plugin waits by. Two stops each waiting out
  // the full deadline would already exceed the limit. The tunnel left up is stopped in TearDown.
  const std::uint64_t before = plugin->tickClock.TickMillis();
  plugin->Shutdown();
  EXPECT_LE(plugin->tickClock.TickMillis() - before, kStopOpenDeadlineMillis);
}

TEST_F(ServiceTest, ShutdownStopsAnEngineStartedByThePlugin) {
  auto plugin = NewPlugin();
  plugin->Register();
  ASSERT_EQ(plugin->Call("connect", ProfileArguments("trojan", kSingBox)).kind,
            Answer::Kind::Success);
  EXPECT_EQ(Status(ManagerCommand::SingBoxStatus), "connected");
  plugin->Shutdown();
  EXPECT_EQ(Status(ManagerCommand::SingBoxStatus), "disconnected");
  // rfind from position 0 tests for a prefix. Shutdown, unlike disconnect, leaves connected in the
  // file although the engine has stopped, so a later start must ask the service rather than
  // believe it.
  EXPECT_EQ(plugin->ReadStateFile().rfind("stage=connected\n", 0), 0u)
      << "the state file keeps the last stage";
}

TEST_F(ServiceTest, RuntimeInfoAndKillSwitchReachTheService) {
  auto plugin = NewPlugin();
  plugin->Register();
  const std::string summary = Field(plugin->Call("getRuntimeInfo").value, "summary")->asString();
  EXPECT_NE(summary.find(" Tunnel service manager ready; tunnel stopped. "), std::string::npos)
      << summary;
  // Switches the guard on; the call further down without arguments switches it off.
  const EncodableValue on(EncodableMap{{"killSwitch", true}});
  EXPECT_EQ(plugin->Call("setKillSwitch", on).kind, Answer::Kind::Success);
  EXPECT_EQ(Status(ManagerCommand::KillSwitchStatus), "absent") << "no tunnel: nothing blocked";

  ASSERT_EQ(plugin->Call("connect", ProfileArguments("wireGuard", kWireGuard, true)).kind,
            Answer::Kind::Success);
  EXPECT_TRUE(WaitForStatus(ManagerCommand::KillSwitchStatus, "installed"));
  EXPECT_EQ(plugin->Call("setKillSwitch").kind, Answer::Kind::Success);
  EXPECT_TRUE(WaitForStatus(ManagerCommand::KillSwitchStatus, "absent"));
  EXPECT_EQ(plugin->Call("setKillSwitch", on).kind, Answer::Kind::Success);
  EXPECT_TRUE(WaitForStatus(ManagerCommand::KillSwitchStatus, "installed"))
      << "the running tunnel is guarded at once";
  EXPECT_EQ(plugin->Call("disconnect").kind, Answer::Kind::Success);
  EXPECT_EQ(Status(ManagerCommand::KillSwitchStatus), "absent");
}

TEST_F(ServiceTest, ARefusedCallerGetsTheServicesRefusal) {
  // Registers a different program as the permitted caller, so this test process no longer matches
  // and the service turns its request down.
  ASSERT_TRUE(service.Register("/bin/sh"));
  auto plugin = NewPlugin();
  plugin->Register();
  const Answer answer = plugin->Call("connect", ProfileArguments("singBox", kSingBox));
  EXPECT_EQ(answer.code, "connect_failed");
  EXPECT_EQ(answer.message, service::kCallerMismatchText);
}

// Through the library's exported entry, as the desktop runner loads it: the
// process environment names the roots.
TEST_F(ServiceTest, TheSharedLibrarysEntryRegistersThePlugin) {
  native::TemporaryFolder appData("corvane-appdata");
  ::setenv("CORVANE_PIPE_DIR", service.PipeFolder().c_str(), 1);
  ::setenv("CORVANE_APP_DATA_DIR", appData.Path().c_str(), 1);
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, instead of at a
  // first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  void *library = ::dlopen(CORVANE_VPN_BRIDGE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // decltype takes the signature from the C header, so the cast follows any change to the
  // declaration.
  auto entry = reinterpret_cast<decltype(&VpnBridgePluginCApiRegisterWithRegistrar)>(
      ::dlsym(library, "VpnBridgePluginCApiRegisterWithRegistrar"));
  ASSERT_NE(entry, nullptr);
  {
    // Built without a pipe path, since the library finds its roots through the variables set
    // above. They must stay set until this scope ends.
    PluginHarness harness;
    harness.engine->registerPlugins(
        [entry](embedder::PluginRegistrar &registrar) { entry(registrar.handle()); });
    EXPECT_EQ(*Field(harness.Call("getCapabilities").value, "supportsLifecycle"),
              EncodableValue(true));
    EXPECT_EQ(harness.Call("disconnect").kind, Answer::Kind::Success);
    std::string state;
    ASSERT_TRUE(ReadWholeFile(appData.Child("CorvaneVPN/windows_state.txt"), state));
    // With no tunnel there is no engine line and the time is 0. Finding the file under appData
    // also shows that the variable was honoured.
    EXPECT_EQ(state,
              "stage=disconnected\nactiveProfileId=\nlastError=\nconnectedAtEpochMillis=0\n");
    harness.Shutdown();
  }
  ::unsetenv("CORVANE_PIPE_DIR");
  ::unsetenv("CORVANE_APP_DATA_DIR");
  // The library stays loaded: the messenger's removed handlers were its code.
}

}  // namespace
}  // namespace corvane::plugin::testing
