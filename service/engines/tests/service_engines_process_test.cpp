#include <gtest/gtest.h>
#include <signal.h>

#include "native/adapter_table.h"
#include "native/firewall_engine.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/recording/virtual_adapter.h"
#include "service/engines/tests/service_process_fixture.h"

namespace corvane::service::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;
using native::PacketDirection;

class ServiceEnginesProcessTest : public ServiceProcessTest {
 protected:
  std::vector<native::FirewallFilter> StandingFilters() const {
    return native::ReadStandingFirewallFilters(native::FirewallStateFolder(programData_));
  }

  // Waits for the arm thread of the service (5 s at most).
  bool WaitForFilters(bool installed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Send(ManagerCommand::KillSwitchStatus).text == (installed ? "installed" : "absent") &&
          StandingFilters().empty() != installed) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// A sing-box stand-in that brings up the tunnel adapter.
constexpr char kSingBoxWithAdapter[] =
    R"({"standIn":{"echo":false,"adapter":{"name":"CorvaneVPN"}}})";

TEST_F(ServiceEnginesProcessTest, KillSwitchBlocksAllButLoopbackDhcpTunnelAndPermittedPrograms) {
  StartService();
  EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent");
  const Reply armed = Send(ManagerCommand::KillSwitchSet, "1");
  EXPECT_EQ(armed.status, ManagerReplyStatus::Ok);
  EXPECT_EQ(armed.text, "armed");
  EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent") << "no tunnel wanted yet";
  ASSERT_EQ(Send(ManagerCommand::SingBoxStart, kSingBoxWithAdapter).text, "connected");
  ASSERT_TRUE(WaitForFilters(true));

  const auto filters = StandingFilters();
  const auto adapters = native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_));
  ASSERT_EQ(adapters.size(), 1u);
  const std::uint64_t tunnel = adapters[0].luid;
  const std::uint64_t serviceAdapter = native::VirtualAdapterLuid("CorvaneVPN OpenVPN");
  const std::string client = native::GetModuleFilePath();
  const std::string other = "/bin/sh";
  struct Case {
    const char *what;
    native::FirewallPacket packet;
    bool permitted;
  };
  const Case cases[] = {
      {"other program out", {PacketDirection::Outbound, false, false, 6, 443, 2, other}, false},
      {"other program in", {PacketDirection::Inbound, true, false, 6, 0, 2, other}, false},
      {"loopback", {PacketDirection::Outbound, false, true, 6, 8080, 1, other}, true},
      {"DHCP", {PacketDirection::Outbound, false, false, 17, 67, 2, other}, true},
      {"DHCPv6", {PacketDirection::Outbound, true, false, 17, 547, 2, other}, false},
      {"tunnel adapter", {PacketDirection::Outbound, false, false, 6, 443, tunnel, other}, true},
      {"service's own adapter without an OpenVPN session",
       {PacketDirection::Outbound, false, false, 6, 443, serviceAdapter, other},
       false},
      {"registered desktop program",
       {PacketDirection::Outbound, false, false, 6, 443, 2, client},
       true},
      {"sing-box program",
       {PacketDirection::Outbound, false, false, 6, 443, 2, serviceFolder_ + "/sing-box.exe"},
       true},
      {"service program", {PacketDirection::Inbound, false, false, 6, 0, 2, servicePath_}, true},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(native::WouldPermit(filters, item.packet), item.permitted) << item.what;
  }

  // A switch: the stops inside the connect leave the block standing throughout.
  EXPECT_EQ(Send(ManagerCommand::KillSwitchSet, "1").text, "armed");
  for (const auto command : {ManagerCommand::WireGuardStop, ManagerCommand::OpenVpnStop,
                             ManagerCommand::XrayStop, ManagerCommand::SingBoxStop}) {
    EXPECT_EQ(Send(command, "internal").status, ManagerReplyStatus::Ok);
    EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "installed");
    EXPECT_FALSE(StandingFilters().empty());
  }
  ASSERT_EQ(Send(ManagerCommand::SingBoxStart, kSingBoxWithAdapter).text, "connected");
  ASSERT_TRUE(WaitForFilters(true));

  // The user's stop lifts it, at once.
  EXPECT_EQ(Send(ManagerCommand::SingBoxStop).text, "disconnected");
  EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent");
  EXPECT_TRUE(StandingFilters().empty());

  ASSERT_EQ(Send(ManagerCommand::SingBoxStart, kSingBoxWithAdapter).text, "connected");
  ASSERT_TRUE(WaitForFilters(true));
  EXPECT_EQ(Send(ManagerCommand::KillSwitchSet, "0").text, "disarmed");
  ASSERT_TRUE(WaitForFilters(false));
  EXPECT_EQ(Send(ManagerCommand::SingBoxStart, kSingBoxWithAdapter).text, "connected");
  EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent") << "disabled: no arming";

  // Switched on again while the tunnel runs: it blocks at once.
  EXPECT_EQ(Send(ManagerCommand::KillSwitchSet, "1").text, "armed");
  ASSERT_TRUE(WaitForFilters(true));
  EXPECT_EQ(StopService(), 0);
  EXPECT_TRUE(StandingFilters().empty()) << "nothing outlives the service";
}

TEST_F(ServiceEnginesProcessTest, SingBoxRunsLogsDiesAndStops) {
  StartService();
  const std::string folder = dataFolder_ + "/Sing-box";
  const std::string document =
      R"({"standIn":{"lines":["sing-box up"],"exitAfterMs":2200,"exitCode":2}})";
  const Reply started = Send(ManagerCommand::SingBoxStart, document);
  ASSERT_EQ(started.status, ManagerReplyStatus::Ok) << started.text;
  EXPECT_EQ(started.text, "connected");
  EXPECT_EQ(Read(folder + "/sing-box.json"), document);
  const std::string firstLine =
      "argv: [" + serviceFolder_ + "/sing-box.exe] [run] [-c] [" + folder +
      "/sing-box.json] [--disable-color]\ncwd: " + serviceFolder_ + "\nsing-box up\n";
  EXPECT_EQ(Read(folder + "/runtime.log"), firstLine);
  EXPECT_EQ(Send(ManagerCommand::SingBoxStatus).text, "connected");

  const Reply died = SendUntilChanged(ManagerCommand::SingBoxStatus, "connected");
  EXPECT_EQ(died.text, "error\nSing-box stopped unexpectedly with exit code 2. " +
                           firstLine.substr(0, firstLine.size() - 1));
  EXPECT_EQ(Send(ManagerCommand::SingBoxStop).text, "disconnected");
  EXPECT_EQ(Send(ManagerCommand::SingBoxStatus).text, "disconnected");

  const Reply early = Send(ManagerCommand::SingBoxStart,
                           R"({"standIn":{"echo":false,"lines":["bad"],"exitCode":1}})");
  EXPECT_EQ(early.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(early.text, "Sing-box exited during startup with code 1. bad");

  const Reply outside = Send(ManagerCommand::SingBoxStart, R"({"log":{"output":"/etc/passwd"}})");
  EXPECT_EQ(outside.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(outside.text,
            "The Sing-box configuration names a file outside the folders the service keeps for "
            "it: /etc/passwd.");
  EXPECT_EQ(Send(ManagerCommand::SingBoxStatus, "x").status, ManagerReplyStatus::Rejected);
}

// Documents the engines would read as opening a file, a control port, a
// listener beyond loopback or a program: refused before anything is written
// or started, with the member or value that was refused.
TEST_F(ServiceEnginesProcessTest, EngineDocumentsAreRefusedAsTheEnginesWouldReadThem) {
  StartService();
  struct Case {
    ManagerCommand command;
    std::string document;
    std::string error;
  };
  const Case cases[] = {
      {ManagerCommand::XrayStart, "{\"log\":{\"acce\xC5\xBF\xC5\xBF\":\"/etc/profile\"}}",
       "The Xray configuration names a file outside the folders the service keeps for it: "
       "/etc/profile."},
      {ManagerCommand::XrayStart,
       "{\"inbounds\":[{\"li\xC5\xBFten\":\"/run/dbus/system_bus_socket\",\"protocol\":\"tun\"}]}",
       "The Xray configuration names a file outside the folders the service keeps for it: "
       "/run/dbus/system_bus_socket."},
      {ManagerCommand::XrayStart, R"({"api":{"tag":"api"}})",
       "The Xray configuration opens a control interface or runs a program: api."},
      {ManagerCommand::XrayStart,
       R"({"inbounds":[{"protocol":"socks","listen":"0.0.0.0","port":1080}]})",
       "The Xray configuration listens or connects beyond loopback: 0.0.0.0."},
      {ManagerCommand::SingBoxStart,
       R"({"experimental":{"clash_api":{"external_controller":"0.0.0.0:9090"}}})",
       "The Sing-box configuration opens a control interface or runs a program: clash_api."},
      {ManagerCommand::SingBoxStart,
       R"({"outbounds":[{"type":"tor","executable_path":"/bin/sh"}]})",
       "The Sing-box configuration opens a control interface or runs a program: "
       "executable_path."},
      {ManagerCommand::SingBoxStart, R"({"outbounds":[{"type":"tor","cache_path":"cache.db"}]})",
       "The Sing-box configuration names a file outside the folders the service keeps for it: "
       "cache.db."},
      {ManagerCommand::SingBoxStart, R"({"inbounds":[{"type":"mixed","listen_port":1080}]})",
       "The Sing-box configuration listens or connects beyond loopback: no listen address."},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.document);
    const Reply reply = Send(item.command, item.document);
    EXPECT_EQ(reply.status, ManagerReplyStatus::Failed);
    EXPECT_EQ(reply.text, item.error);
  }
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ + "/Sing-box/sing-box.json"));
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ + "/Xray/xray.json"));
  EXPECT_EQ(Send(ManagerCommand::SingBoxStatus).text, "disconnected");
  EXPECT_EQ(Send(ManagerCommand::XrayStatus).text, "disconnected");
}

// Processes that run the program, found by their executable.
std::vector<pid_t> ProcessesRunning(const std::string &program) {
  std::vector<pid_t> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == program) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

TEST_F(ServiceEnginesProcessTest, EnginesHearSignalsAndDoNotOutliveAKilledService) {
  StartService();
  const std::string program = serviceFolder_ + "/sing-box.exe";
  // The service blocks its own stop signal; the engine must still hear it.
  ASSERT_EQ(Send(ManagerCommand::SingBoxStart, R"({"standIn":{"echo":false}})").text, "connected");
  ASSERT_EQ(ProcessesRunning(program).size(), 1u);
  ::kill(ProcessesRunning(program).front(), SIGTERM);
  EXPECT_EQ(SendUntilChanged(ManagerCommand::SingBoxStatus, "connected").text,
            "error\nSing-box stopped unexpectedly with exit code 3221225487.");

  ASSERT_EQ(Send(ManagerCommand::SingBoxStart, R"({"standIn":{"echo":false}})").text, "connected");
  ASSERT_EQ(ProcessesRunning(program).size(), 1u);
  service_.Signal(SIGKILL);
  service_.WaitForExit(std::chrono::seconds(10));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessesRunning(program).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ProcessesRunning(program).empty());
}

TEST_F(ServiceEnginesProcessTest, XrayWaitsForItsAdapterAndServiceStopEndsIt) {
  StartService();
  const Reply started = Send(ManagerCommand::XrayStart,
                             R"({"standIn":{"echo":false,"adapter":{"name":"corvane-xray0"}}})");
  ASSERT_EQ(started.status, ManagerReplyStatus::Ok) << started.text;
  EXPECT_EQ(started.text, "connected");
  ASSERT_EQ(native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_)).size(), 1u);
  EXPECT_EQ(Send(ManagerCommand::XrayStatus).text, "connected");

  // Starting sing-box stops Xray first.
  EXPECT_EQ(Send(ManagerCommand::SingBoxStart, R"({"standIn":{"echo":false}})").text, "connected");
  EXPECT_EQ(Send(ManagerCommand::XrayStatus).text, "disconnected");
  EXPECT_TRUE(native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_)).empty());

  const Reply died =
      Send(ManagerCommand::XrayStart,
           R"({"standIn":{"echo":false,"lines":["no tun"],"exitAfterMs":2200,"exitCode":5}})");
  EXPECT_EQ(died.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(died.text, "error\nXray stopped unexpectedly with exit code 5. no tun");
  EXPECT_EQ(Send(ManagerCommand::XrayStatus).text, "disconnected") << "stopped by the dispatcher";

  ASSERT_EQ(Send(ManagerCommand::XrayStart,
                 R"({"standIn":{"echo":false,"adapter":{"name":"corvane-xray0"}}})")
                .text,
            "connected");
  EXPECT_EQ(StopService(), 0);
  EXPECT_TRUE(native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_)).empty())
      << "the service stop ended Xray";
}

constexpr char kWireGuard[] =
    "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n%s"
    "[Peer]\nPublicKey = p\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";

std::string WireGuardConfig(const std::string &extra) {
  char text[512];
  std::snprintf(text, sizeof text, kWireGuard, extra.c_str());
  return text;
}

TEST_F(ServiceEnginesProcessTest, WireGuardRunsInItsOwnServiceThroughHostMode) {
  StartService();
  const std::string folder = dataFolder_ + "/WireGuard";
  const std::string configPath = folder + "/CorvaneVPN.conf";
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStop).text, "stopped") << "never created";

  const std::string plain = WireGuardConfig("");
  const Reply started = Send(ManagerCommand::WireGuardStart, plain);
  ASSERT_EQ(started.status, ManagerReplyStatus::Ok) << started.text;
  EXPECT_EQ(started.text, "running");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "running");
  EXPECT_EQ(Read(configPath), plain);
  const auto adapters = native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_));
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].alias, "CorvaneVPN");
  EXPECT_EQ(adapters[0].ipv4Addresses, std::vector<std::string>{"10.8.0.2"});
  EXPECT_EQ(Read(folder + "/log.bin"),
            "tunnel CorvaneVPN up with " + std::to_string(plain.size()) + " configuration bytes\n");

  // The kill switch lets the tunnel's adapter through.
  ASSERT_EQ(Send(ManagerCommand::KillSwitchSet, "1").text, "armed");
  ASSERT_TRUE(WaitForFilters(true));
  const native::FirewallPacket onTunnel{PacketDirection::Outbound, false,    false, 6, 443,
                                        adapters[0].luid,          "/bin/sh"};
  EXPECT_TRUE(native::WouldPermit(StandingFilters(), onTunnel));
  ASSERT_EQ(Send(ManagerCommand::KillSwitchSet, "0").text, "disarmed");

  const Reply stopped = Send(ManagerCommand::WireGuardStop);
  EXPECT_EQ(stopped.text, "stopped");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
  EXPECT_TRUE(native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_)).empty());
  EXPECT_EQ(Read(configPath), plain) << "the file stays after a stop";

  // AmneziaWG goes to its own library, with the endpoint pinned and resolvers set.
  const std::string amnezia = WireGuardConfig("Jc = 4\n");
  ASSERT_EQ(Send(ManagerCommand::WireGuardStart, amnezia).text, "running");
  ASSERT_EQ(Send(ManagerCommand::WireGuardStop).text, "stopped");

  const std::string lines[] = {
      "[info] Tunnel service starting: library=" + serviceFolder_ +
          "/tunnel.dll, amnezia=no, config=" + configPath + "\r\n",
      "[info] Tunnel service returned 1, last error: ",
      "[info] Endpoint 127.0.0.1 pinned to interface 1 so the tunnel cannot carry its own "
      "handshake.\r\n",
      "[info] Tunnel service starting: library=" + serviceFolder_ +
          "/awg-tunnel.dll, amnezia=yes, config=" + configPath + "\r\n",
      "[info] Tunnel resolvers 10.8.0.1 on interface " +
          std::to_string(native::VirtualAdapterIndex("CorvaneVPN")) + ": applied\r\n",
      "[info] Tunnel service returned 1, last error: ",
  };
  // The host writes its last line after the tunnel reported stopped, so the
  // stop's reply can come first.
  auto missingLine = [&](const std::string &log) -> const std::string * {
    size_t at = 0;
    for (const auto &line : lines) {
      at = log.find(line, at);
      if (at == std::string::npos) return &line;
    }
    return nullptr;
  };
  std::string log = Read(folder + "/runtime.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (missingLine(log) != nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = Read(folder + "/runtime.log");
  }
  const std::string *missing = missingLine(log);
  EXPECT_EQ(missing, nullptr) << (missing ? *missing : "") << "\n" << log;
}

// The tunnel library comes up only after the manager's running wait: the start that timed out
// stops it before it answers, so no tunnel runs behind a reported failure.
TEST_F(ServiceEnginesProcessTest, AWireGuardStartThatTimedOutLeavesNoTunnelBehind) {
  std::ofstream(serviceFolder_ + "/tunnel.dll") << "slow-start";
  StartService();
  const Reply started = Send(ManagerCommand::WireGuardStart, WireGuardConfig(""));
  EXPECT_EQ(started.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(started.text, "WireGuard tunnel service did not reach the running state.");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
  EXPECT_TRUE(native::ListVirtualAdapters(native::VirtualAdapterFolder(programData_)).empty());
  // Nor does it come up afterwards.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
}

TEST_F(ServiceEnginesProcessTest, WireGuardRequestsAreCheckedBeforeAnythingRuns) {
  StartService();
  const Reply missing = Send(ManagerCommand::WireGuardStart, "[Interface]\nPrivateKey = k\n");
  EXPECT_EQ(missing.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(missing.text, "WireGuard configuration is missing Address.");
  std::filesystem::remove(serviceFolder_ + "/awg-tunnel.dll");
  const Reply incomplete = Send(ManagerCommand::WireGuardStart, WireGuardConfig(""));
  EXPECT_EQ(incomplete.text, "The installed WireGuard runtime is incomplete.");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
}

}  // namespace
}  // namespace corvane::service::testing
