// Engine requests and status reconciliation against a scripted service.
#include <gtest/gtest.h>

#include <fstream>

#include "native/files.h"
#include "plugin/tests/plugin_harness.h"
#include "plugin/tests/scripted_service.h"

namespace corvane::plugin::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;
using C = ManagerCommand;

const std::string kOpenVpn =
    "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\n<ca>\nX\n</ca>\n<cert>\nX\n</cert>\n"
    "<key>\nX\n</key>\n";
const std::string kSingBox = R"({"outbounds":[{"type":"direct","tag":"direct"}]})";

class EngineRequestsTest : public ::testing::Test {
 protected:
  EngineRequestsTest() : harness(service.PipePath()) {
    service.Answer(C::Ping, "ready");
    service.Answer(C::WireGuardStatus, "stopped");
    harness.services.openVpn.evaluate = [this](const std::string &) { return evaluation; };
    harness.services.openVpn.preflight = [this](const std::string &) { return preflight; };
    std::error_code error;
    native::EnsureFolderTree(harness.root.Child("Runner"), error);
    std::ofstream(harness.root.Child("Runner/sing-box.exe")) << "stand-in";
    std::ofstream(harness.root.Child("Runner/xray.exe")) << "stand-in";
  }

  void SetUp() override {
    harness.Register();
    logs.Listen();
    service.ClearCommands();
  }

  std::string Stage() {
    return Field(harness.Call("getConnectionSnapshot").value, "stage")->asString();
  }
  EncodableValue Snapshot() { return harness.Call("getConnectionSnapshot").value; }
  std::vector<std::string> Lines(const char *level = nullptr) {
    harness.Settle();
    std::vector<std::string> lines;
    for (const auto &entry : logs.events) {
      if (level != nullptr && Field(entry, "level")->asString() != level) continue;
      lines.push_back(Field(entry, "message")->asString());
    }
    logs.events.clear();
    return lines;
  }

  ScriptedService service;
  PluginHarness harness;
  EventRecorder logs{harness, "vpn_platform/logs"};
  OpenVpnProfileCheck evaluation{true, true, "OpenVPN3 eval_config passed: remote=127.0.0.1:1194"};
  OpenVpnDriverPreflight preflight{.checked = true,
                                   .usable = true,
                                   .selectedDriver = {},
                                   .summary = "OpenVPN Windows driver preflight: fine."};
};

TEST_F(EngineRequestsTest, OpenVpnSessionFollowsTheServiceStatus) {
  service.Answer(C::OpenVpnStart, "connecting");
  service.Answer(C::KillSwitchSet, "armed");
  ASSERT_EQ(harness.Call("connect", ProfileArguments("openVpn", kOpenVpn, true)).kind,
            Answer::Kind::Success);
  EXPECT_EQ(service.Commands(), (std::vector<C>{C::KillSwitchSet, C::SingBoxStop, C::XrayStop,
                                                C::WireGuardStop, C::Ping, C::OpenVpnStart}));
  EXPECT_EQ(Lines("info"),
            (std::vector<std::string>{"Preparing OpenVPN for Frankfurt, Germany.",
                                      "OpenVPN session submitted to the Windows tunnel service "
                                      "for Frankfurt 1."}));

  struct Step {
    std::string status;
    std::string killSwitchRules;
    std::string stage;
    std::string lastError;
    std::vector<std::string> lines;
  };
  const std::vector<Step> steps = {
      {"connecting", "", "connecting", "", {}},
      {"connected",
       "pending",
       "connected",
       "",
       {"OpenVPN connected through the Windows tunnel service."}},
      {"connected", "installed", "connected", "", {"Kill switch firewall rules are installed."}},
      {"connected", "installed", "connected", "", {}},
      {"reconnecting", "", "reconnecting", "", {"OpenVPN is rebuilding the session."}},
      {"connected", "", "connected", "", {"OpenVPN connected through the Windows tunnel service."}},
      {"error\nTLS handshake failed",
       "",
       "error",
       "TLS handshake failed",
       {"TLS handshake failed"}},
      {"wobbly", "", "error", "TLS handshake failed", {}},
  };
  std::int64_t connectedAt = 0;
  for (const auto &step : steps) {
    service.Answer(C::OpenVpnStatus, step.status);
    service.Answer(C::KillSwitchStatus, step.killSwitchRules);
    harness.now += 1000;
    const EncodableValue snapshot = Snapshot();
    EXPECT_EQ(*Field(snapshot, "stage"), EncodableValue(step.stage)) << step.status;
    EXPECT_EQ(*Field(snapshot, "lastError"),
              step.lastError.empty() ? EncodableValue() : EncodableValue(step.lastError))
        << step.status;
    std::vector<std::string> lines = Lines();
    if (step.status == "wobbly") {
      // The session was already given up at its error: nobody asks any more.
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(lines, step.lines) << step.status;
    if (step.stage == "connected") {
      const std::int64_t at = Field(snapshot, "connectedAtEpochMillis")->asInt64();
      if (step.lines.size() == 1 && step.lines[0].rfind("OpenVPN connected", 0) == 0) {
        EXPECT_GT(at, connectedAt) << "a fresh connected time";
        connectedAt = at;
      } else {
        EXPECT_EQ(at, connectedAt);
      }
    }
  }
  const auto commands = service.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), C::KillSwitchStatus), 2)
      << "asked until answered, then once per connection";
}

TEST_F(EngineRequestsTest, OpenVpnChecksStopTheConnectBeforeAnyEngineRequest) {
  struct Case {
    OpenVpnProfileCheck evaluation;
    OpenVpnDriverPreflight preflight;
    const char *code;
    std::vector<std::string> errorLines;
  };
  const Case cases[] = {
      {{true, false, "OpenVPN3 eval_config failed: bad"},
       {.checked = true, .usable = true, .selectedDriver = {}, .summary = "fine"},
       "invalid_openvpn_config_native",
       {"OpenVPN3 eval_config failed: bad"}},
      {{true, true, "passed"},
       {.checked = true, .usable = false, .selectedDriver = {}, .summary = "no adapter"},
       "openvpn_driver_missing",
       {"no adapter"}},
  };
  service.Answer(C::KillSwitchSet, "disarmed");
  for (const auto &item : cases) {
    evaluation = item.evaluation;
    preflight = item.preflight;
    service.ClearCommands();
    const Answer answer = harness.Call("connect", ProfileArguments("ovpn", kOpenVpn));
    EXPECT_EQ(answer.code, item.code);
    EXPECT_EQ(service.Commands(), std::vector<C>{C::KillSwitchSet}) << item.code;
    EXPECT_EQ(Lines("error"), item.errorLines) << "logged once at error: " << item.code;
    EXPECT_EQ(*Field(Snapshot(), "lastError"), EncodableValue(answer.message));
  }
}

TEST_F(EngineRequestsTest, ChildEngineStatusesEndTheSessionWhenTheEngineIsGone) {
  struct Case {
    std::vector<ScriptedService::Reply> status;
    std::string stage;
    std::string lastError;
  };
  const Case cases[] = {
      {{{ManagerReplyStatus::Ok, "connected"}}, "connected", ""},
      {{{ManagerReplyStatus::Ok, "error\nSing-box stopped unexpectedly with exit code 2."}},
       "error",
       "Sing-box stopped unexpectedly with exit code 2."},
      {{{ManagerReplyStatus::Ok, "error"}}, "error", "Sing-box service session failed."},
      {{{ManagerReplyStatus::Ok, "starting"}}, "error", "Sing-box service status is unavailable."},
      {{{ManagerReplyStatus::Failed, "Status refused."}}, "error", "Status refused."},
      {{{ManagerReplyStatus::Ok, "disconnected"}}, "disconnected", ""},
  };
  service.Answer(C::SingBoxStart, "connected");
  for (const auto &item : cases) {
    ASSERT_EQ(harness.Call("connect", ProfileArguments("vless", kSingBox)).kind,
              Answer::Kind::Success);
    service.Script(C::SingBoxStatus, item.status);
    service.ClearCommands();
    const EncodableValue snapshot = Snapshot();
    EXPECT_EQ(*Field(snapshot, "stage"), EncodableValue(item.stage)) << item.status[0].text;
    EXPECT_EQ(*Field(snapshot, "lastError"),
              item.lastError.empty() ? EncodableValue() : EncodableValue(item.lastError));
    service.ClearCommands();
    Snapshot();
    const auto commands = service.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), C::SingBoxStatus),
              item.stage == "connected" ? 1 : 0)
        << "a session that ended is not asked again: " << item.status[0].text;
  }
}

TEST_F(EngineRequestsTest, StartRepliesOtherThanTheExpectedWordFailTheConnect) {
  const std::string wireGuard =
      "[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = b\nEndpoint = "
      "127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
  const std::string xray =
      R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"vless"}]})";
  struct Case {
    const char *protocol;
    std::string config;
    C command;
    ScriptedService::Reply reply;
    std::string message;
  };
  const Case cases[] = {
      {"wireGuard",
       wireGuard,
       C::WireGuardStart,
       {ManagerReplyStatus::Ok, "stopped"},
       "The CorvaneVPN WireGuard service did not report a running tunnel."},
      {"openVpn",
       kOpenVpn,
       C::OpenVpnStart,
       {ManagerReplyStatus::Ok, "connected"},
       "The CorvaneVPN tunnel service did not accept the OpenVPN session."},
      {"singBox",
       kSingBox,
       C::SingBoxStart,
       {ManagerReplyStatus::Ok, "running"},
       "The tunnel service did not start Sing-box."},
      {"xray",
       xray,
       C::XrayStart,
       {ManagerReplyStatus::Ok, "starting"},
       "The tunnel service did not start Xray."},
      {"xray",
       xray,
       C::XrayStart,
       {ManagerReplyStatus::Failed, "Xray exited during startup."},
       "Xray exited during startup."},
      {"singBox",
       kSingBox,
       C::SingBoxStart,
       {ManagerReplyStatus::Failed, ""},
       "Tunnel service rejected the request."},
  };
  for (const auto &item : cases) {
    service.Script(item.command, {item.reply});
    const Answer answer = harness.Call("connect", ProfileArguments(item.protocol, item.config));
    EXPECT_EQ(answer.code, "connect_failed") << item.protocol;
    EXPECT_EQ(answer.message, item.message) << item.protocol;
    EXPECT_EQ(*Field(Snapshot(), "stage"), EncodableValue("error")) << item.protocol;
  }
}

TEST_F(EngineRequestsTest, EachConnectStopsTheEnginesInItsOwnOrderBeforeItsStart) {
  const std::string wireGuard =
      "[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = b\nEndpoint = "
      "127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
  const std::string xray =
      R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"vless"}]})";
  service.Answer(C::WireGuardStart, "running");
  service.Answer(C::XrayStart, "connected");
  service.Answer(C::SingBoxStart, "connected");
  struct Case {
    const char *protocol;
    std::string config;
    std::vector<C> commands;
  };
  const Case cases[] = {
      {"wireGuard",
       wireGuard,
       {C::KillSwitchSet, C::SingBoxStop, C::XrayStop, C::WireGuardStop, C::OpenVpnStop, C::Ping,
        C::WireGuardStart}},
      {"xray",
       xray,
       {C::KillSwitchSet, C::WireGuardStop, C::OpenVpnStop, C::SingBoxStop, C::XrayStop, C::Ping,
        C::XrayStart}},
      {"hysteria2",
       kSingBox,
       {C::KillSwitchSet, C::WireGuardStop, C::OpenVpnStop, C::XrayStop, C::SingBoxStop, C::Ping,
        C::SingBoxStart}},
  };
  // A connect's stops keep the service's kill switch blocking; the user's
  // disconnect and the quit lift it, a disconnect inside a switch does not.
  const std::vector<std::string> internal(4, "internal");
  const std::vector<std::string> user(4, "");
  for (const auto &item : cases) {
    service.ClearCommands();
    EXPECT_EQ(harness.Call("connect", ProfileArguments(item.protocol, item.config)).kind,
              Answer::Kind::Success);
    EXPECT_EQ(service.Commands(), item.commands) << item.protocol;
    EXPECT_EQ(service.StopPayloads(), internal) << item.protocol;
  }
  service.ClearCommands();
  harness.Call("disconnect", EncodableValue(EncodableMap{{"keepKillSwitch", true}}));
  EXPECT_EQ(service.Commands(),
            (std::vector<C>{C::SingBoxStop, C::XrayStop, C::WireGuardStop, C::OpenVpnStop}));
  EXPECT_EQ(service.StopPayloads(), internal);
  service.ClearCommands();
  harness.Call("disconnect");
  EXPECT_EQ(service.Commands(),
            (std::vector<C>{C::SingBoxStop, C::XrayStop, C::WireGuardStop, C::OpenVpnStop}));
  EXPECT_EQ(service.StopPayloads(), user);
}

// The quit stops the engines, lifting the kill switch, only while a tunnel may be ours: a
// plugin that never started one, or whose tunnel the service stopped, asks nothing and waits
// for nothing, also when no service answers.
TEST_F(EngineRequestsTest, TheQuitStopsTheEnginesOnlyWhileATunnelMayBeOurs) {
  service.Answer(C::WireGuardStart, "running");
  const std::string wireGuard =
      "[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = b\nEndpoint = "
      "127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
  const std::vector<C> all{C::OpenVpnStop, C::XrayStop, C::SingBoxStop, C::WireGuardStop};
  struct Case {
    const char *name;
    std::vector<const char *> calls;
    std::vector<C> stops;
  };
  const Case cases[] = {
      {"idle", {}, {}},
      {"disconnected", {"connect", "disconnect"}, {}},
      {"connected", {"connect"}, all},
  };
  for (const Case &item : cases) {
    SCOPED_TRACE(item.name);
    PluginHarness plugin(service.PipePath());
    plugin.Register();
    for (const char *method : item.calls) {
      plugin.Call(method, std::string(method) == "connect"
                              ? ProfileArguments("wireGuard", wireGuard)
                              : EncodableValue());
    }
    service.ClearCommands();
    plugin.Shutdown();
    EXPECT_EQ(service.Commands(), item.stops);
    EXPECT_EQ(service.StopPayloads(), std::vector<std::string>(item.stops.size(), ""));
  }

  PluginHarness alone;
  alone.Register();
  const std::uint64_t before = alone.tickClock.TickMillis();
  alone.Shutdown();
  EXPECT_EQ(alone.tickClock.TickMillis(), before) << "no stop waited for an absent service";
}

TEST_F(EngineRequestsTest, StopFailuresWarnOnlyForEnginesThisPluginStarted) {
  service.Answer(C::SingBoxStart, "connected");
  service.Answer(C::SingBoxStatus, "connected");
  ASSERT_EQ(harness.Call("connect", ProfileArguments("trojan", kSingBox)).kind,
            Answer::Kind::Success);
  Lines();
  for (C stop : {C::SingBoxStop, C::XrayStop, C::WireGuardStop, C::OpenVpnStop}) {
    service.Script(stop, {{ManagerReplyStatus::Failed, "Stop refused."}});
  }
  harness.Call("disconnect");
  EXPECT_EQ(Lines("warn"), (std::vector<std::string>{
                               "Unable to stop Sing-box through tunnel service: Stop refused.",
                               "Unable to stop WireGuard through helper: Stop refused."}));
  EXPECT_EQ(Stage(), "disconnected");
}

TEST_F(EngineRequestsTest, SetKillSwitchStoresTheChoiceOnlyWhenTheServiceTookIt) {
  service.Answer(C::WireGuardStart, "running");
  service.Answer(C::WireGuardStatus, "running");
  service.Answer(C::KillSwitchStatus, "pending");
  const std::string wireGuard =
      "[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = b\nEndpoint = "
      "127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
  ASSERT_EQ(harness.Call("connect", ProfileArguments("wg", wireGuard)).kind, Answer::Kind::Success);
  Lines();
  const auto rulesAsked = [this] {
    service.ClearCommands();
    Snapshot();
    const auto commands = service.Commands();
    return std::count(commands.begin(), commands.end(), C::KillSwitchStatus) == 1;
  };
  EXPECT_FALSE(rulesAsked());

  service.Answer(C::KillSwitchSet, "armed");
  const EncodableValue on(EncodableMap{{"killSwitch", true}});
  EXPECT_EQ(harness.Call("setKillSwitch", on).kind, Answer::Kind::Success);
  EXPECT_EQ(Lines("info"), (std::vector<std::string>{"Kill switch enabled. Traffic is blocked "
                                                     "whenever the tunnel is not carrying it."}));
  EXPECT_TRUE(rulesAsked());

  service.Script(C::KillSwitchSet, {{ManagerReplyStatus::Failed, "Firewall refused."}});
  const Answer refused = harness.Call("setKillSwitch");
  EXPECT_EQ(refused.code, "kill_switch_failed");
  EXPECT_EQ(refused.message, "Firewall refused.");
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(rulesAsked()) << "the refused change left the switch on";

  service.Answer(C::KillSwitchSet, "disarmed");
  EXPECT_EQ(harness.Call("setKillSwitch", EncodableValue(EncodableMap{{"killSwitch", 1}})).kind,
            Answer::Kind::Success);
  EXPECT_EQ(Lines("info"), (std::vector<std::string>{"Kill switch disabled. Traffic uses the "
                                                     "normal route when the tunnel is down."}));
  EXPECT_FALSE(rulesAsked());
}

}  // namespace
}  // namespace corvane::plugin::testing
