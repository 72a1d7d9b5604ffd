/*
 * Checks how the dispatcher turns a command number and payload into engine calls and a reply. One
 * table runs command by command against fake engines that log their calls, with at most one
 * injected failure per row, and compares the reply's status and text and the exact call sequence.
 * Separate tests cover which commands run without serialisation, the kill switch status with
 * filters installed, and how the WireGuard status follows the state of the tunnel service. When
 * the filters come and go is left to the lifecycle tests.
 */
#include "service/manager_dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/tests/fake_engines.h"

namespace corvane::service {
namespace {

using manager_pipe::ManagerReplyStatus;
using ::testing::ElementsAreArray;
using testing::FakeEngines;

// The engine operation that fails in a row. With None the fakes keep their succeeding results; the
// other values each make one operation return an error text, which the dispatcher is expected to
// pass on as the reply.
enum class Failure {
  None,
  WireGuardStart,
  WireGuardStop,
  OpenVpnStart,
  SingBoxStart,
  XrayStart,
  XrayAdapter
};

// One request with its expected outcome. The failure is put in place before the request is sent,
// while status, text and calls are compared afterwards.
struct DispatchCase {
  const char *name;
  std::uint32_t command;
  // Sent to the dispatcher byte for byte. Stops accept the empty text or exactly "internal", so
  // the rows with "Internal" and "internal\n" expect a rejection.
  std::string payload;
  Failure failure;
  ManagerReplyStatus status;
  std::string text;
  // The expected engine calls in order, with a start's payload after the colon. Rejected rows
  // leave it empty: a bad request must be turned away before it touches an engine.
  std::vector<std::string> calls;
};

// GoogleTest builds a new fixture for each row, so the logged calls and the injected failure of
// one row do not reach another.
class DispatchTest : public ::testing::TestWithParam<DispatchCase> {
 protected:
  // Runs before the test body and can already use GetParam, so the fakes are fully arranged by the
  // time the dispatcher is made.
  DispatchTest() {
    // The three engines report different texts, so a status reply taken from the wrong engine
    // would fail its row. The line feed in two of them shows that a status passes through
    // unchanged, with the detail after the first line intact.
    fakes_.openVpn->status = "error\nAUTH_FAILED";
    fakes_.singBox->status = "connected";
    fakes_.xray->status = "error\nXray stopped unexpectedly with exit code 1.";
    switch (GetParam().failure) {
      case Failure::None:
        break;
      case Failure::WireGuardStart:
        fakes_.wireGuard->start = {false, "wg start failed"};
        break;
      case Failure::WireGuardStop:
        // Serves the stop command itself and also the sing-box and Xray starts, which stop
        // WireGuard first and must give up when that fails.
        fakes_.wireGuard->stop = {false, "wg stop failed"};
        break;
      case Failure::OpenVpnStart:
        fakes_.openVpn->start = {false, "ovpn start failed"};
        break;
      case Failure::SingBoxStart:
        fakes_.singBox->start = {false, "sing-box start failed"};
        break;
      case Failure::XrayStart:
        fakes_.xray->start = {false, "xray start failed"};
        break;
      case Failure::XrayAdapter:
        // Here the Xray process has started but its adapter does not appear, so the dispatcher has
        // something to clean up, unlike with a failed start.
        fakes_.xray->adapter = {false, "adapter missing"};
        break;
    }
  }

  FakeEngines fakes_;
};

// The engines' calls only: when the kill switch blocks is the lifecycle's
// table (kill_switch_lifecycle_test.cpp).
std::vector<std::string> EngineCalls(const std::vector<std::string> &calls) {
  // Keeps the order of the remaining calls, which the comparison relies on. For example, a log of
  // "openvpn.stop", "kill.x", "singbox.stop" comes out as the two stops in that order.
  std::vector<std::string> engines;
  for (const auto &call : calls) {
    if (!call.starts_with("kill.")) engines.push_back(call);
  }
  return engines;
}

TEST_P(DispatchTest, RunsEnginesInOrderAndReplies) {
  // No service control is passed, so a row must not need one. The WireGuard status row still gets
  // "stopped", which shows that the missing pointer is handled.
  ManagerDispatcher dispatcher(fakes_.Engines(), nullptr);
  const ManagerReply reply = dispatcher.Execute(GetParam().command, GetParam().payload);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.text, GetParam().text);
  // Compares length and order as well as content, so an extra, missing or swapped call fails the
  // row.
  EXPECT_THAT(EngineCalls(fakes_.log.Calls()), ElementsAreArray(GetParam().calls));
}

// Short names for the table below, where the qualified ones would bury the data.
const ManagerReplyStatus Ok = ManagerReplyStatus::Ok;
const ManagerReplyStatus Rejected = ManagerReplyStatus::Rejected;
const ManagerReplyStatus Failed = ManagerReplyStatus::Failed;

// The start rows fix which engines are stopped first. WireGuard stops the other three; OpenVPN
// stops sing-box and Xray but makes no WireGuard call; sing-box and Xray stop the other three with
// WireGuard last, and if that stop fails the start is not tried and its error is the reply. Ping
// and the WireGuard status ignore a payload, while the other status commands reject one. The kill
// switch takes exactly "1" or "0". Numbers 0, 16 and 0xFFFFFFFF lie just outside or far from the
// known range of 1 to 15.
INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchTest,
    ::testing::Values(
        DispatchCase{"PingIgnoresPayload", 1, "anything", Failure::None, Ok, "ready", {}},
        DispatchCase{"WireGuardStart",
                     2,
                     "[Interface]",
                     Failure::None,
                     Ok,
                     "running",
                     {"openvpn.stop", "singbox.stop", "xray.stop", "wireguard.start:[Interface]"}},
        DispatchCase{"WireGuardStartFails",
                     2,
                     "cfg",
                     Failure::WireGuardStart,
                     Failed,
                     "wg start failed",
                     {"openvpn.stop", "singbox.stop", "xray.stop", "wireguard.start:cfg"}},
        DispatchCase{"WireGuardStop", 3, "", Failure::None, Ok, "stopped", {"wireguard.stop"}},
        DispatchCase{"WireGuardStopFails",
                     3,
                     "",
                     Failure::WireGuardStop,
                     Failed,
                     "wg stop failed",
                     {"wireguard.stop"}},
        DispatchCase{"WireGuardStopWithPayload",
                     3,
                     "x",
                     Failure::None,
                     Rejected,
                     "Stop request must not contain a payload.",
                     {}},
        DispatchCase{"WireGuardStopInsideAConnect",
                     3,
                     "internal",
                     Failure::None,
                     Ok,
                     "stopped",
                     {"wireguard.stop"}},
        DispatchCase{"WireGuardStopWithCapitalisedInternal",
                     3,
                     "Internal",
                     Failure::None,
                     Rejected,
                     "Stop request must not contain a payload.",
                     {}},
        DispatchCase{"WireGuardStatusIgnoresPayload", 4, "x", Failure::None, Ok, "stopped", {}},
        DispatchCase{"OpenVpnStart",
                     5,
                     "client",
                     Failure::None,
                     Ok,
                     "connecting",
                     {"singbox.stop", "xray.stop", "openvpn.start:client"}},
        DispatchCase{"OpenVpnStartFails",
                     5,
                     "client",
                     Failure::OpenVpnStart,
                     Failed,
                     "ovpn start failed",
                     {"singbox.stop", "xray.stop", "openvpn.start:client"}},
        DispatchCase{"OpenVpnStop", 6, "", Failure::None, Ok, "disconnected", {"openvpn.stop"}},
        DispatchCase{"OpenVpnStopInsideAConnect",
                     6,
                     "internal",
                     Failure::None,
                     Ok,
                     "disconnected",
                     {"openvpn.stop"}},
        DispatchCase{"OpenVpnStopWithInternalAndLineFeed",
                     6,
                     "internal\n",
                     Failure::None,
                     Rejected,
                     "OpenVPN stop request must not contain a payload.",
                     {}},
        DispatchCase{"OpenVpnStopWithPayload",
                     6,
                     " ",
                     Failure::None,
                     Rejected,
                     "OpenVPN stop request must not contain a payload.",
                     {}},
        DispatchCase{
            "OpenVpnStatus", 7, "", Failure::None, Ok, "error\nAUTH_FAILED", {"openvpn.status"}},
        DispatchCase{"OpenVpnStatusWithPayload",
                     7,
                     "x",
                     Failure::None,
                     Rejected,
                     "OpenVPN status request must not contain a payload.",
                     {}},
        DispatchCase{"SingBoxStart",
                     8,
                     "{}",
                     Failure::None,
                     Ok,
                     "connected",
                     {"openvpn.stop", "xray.stop", "wireguard.stop", "singbox.start:{}"}},
        DispatchCase{"SingBoxStartBlockedByWireGuard",
                     8,
                     "{}",
                     Failure::WireGuardStop,
                     Failed,
                     "wg stop failed",
                     {"openvpn.stop", "xray.stop", "wireguard.stop"}},
        DispatchCase{"SingBoxStartFails",
                     8,
                     "{}",
                     Failure::SingBoxStart,
                     Failed,
                     "sing-box start failed",
                     {"openvpn.stop", "xray.stop", "wireguard.stop", "singbox.start:{}"}},
        DispatchCase{"SingBoxStop", 9, "", Failure::None, Ok, "disconnected", {"singbox.stop"}},
        DispatchCase{"SingBoxStopInsideAConnect",
                     9,
                     "internal",
                     Failure::None,
                     Ok,
                     "disconnected",
                     {"singbox.stop"}},
        DispatchCase{"SingBoxStopWithInternalAndLineFeed",
                     9,
                     "internal\n",
                     Failure::None,
                     Rejected,
                     "Sing-box stop request must not contain a payload.",
                     {}},
        DispatchCase{"SingBoxStopWithPayload",
                     9,
                     "x",
                     Failure::None,
                     Rejected,
                     "Sing-box stop request must not contain a payload.",
                     {}},
        DispatchCase{"SingBoxStatus", 10, "", Failure::None, Ok, "connected", {"singbox.status"}},
        DispatchCase{"SingBoxStatusWithPayload",
                     10,
                     "x",
                     Failure::None,
                     Rejected,
                     "Sing-box status request must not contain a payload.",
                     {}},
        DispatchCase{
            "XrayStart",
            11,
            "{}",
            Failure::None,
            Ok,
            "connected",
            {"openvpn.stop", "singbox.stop", "wireguard.stop", "xray.start:{}", "xray.adapter"}},
        DispatchCase{"XrayStartBlockedByWireGuard",
                     11,
                     "{}",
                     Failure::WireGuardStop,
                     Failed,
                     "wg stop failed",
                     {"openvpn.stop", "singbox.stop", "wireguard.stop"}},
        DispatchCase{"XrayStartFails",
                     11,
                     "{}",
                     Failure::XrayStart,
                     Failed,
                     "xray start failed",
                     {"openvpn.stop", "singbox.stop", "wireguard.stop", "xray.start:{}"}},
        // No Xray process may stay behind when its adapter never shows up.
        DispatchCase{"XrayAdapterMissing",
                     11,
                     "{}",
                     Failure::XrayAdapter,
                     Failed,
                     "adapter missing",
                     {"openvpn.stop", "singbox.stop", "wireguard.stop", "xray.start:{}",
                      "xray.adapter", "xray.stop"}},
        DispatchCase{"XrayStop", 12, "", Failure::None, Ok, "disconnected", {"xray.stop"}},
        DispatchCase{"XrayStopInsideAConnect",
                     12,
                     "internal",
                     Failure::None,
                     Ok,
                     "disconnected",
                     {"xray.stop"}},
        DispatchCase{"XrayStopWithInternalAndLineFeed",
                     12,
                     "internal\n",
                     Failure::None,
                     Rejected,
                     "Xray stop request must not contain a payload.",
                     {}},
        DispatchCase{"XrayStopWithPayload",
                     12,
                     "x",
                     Failure::None,
                     Rejected,
                     "Xray stop request must not contain a payload.",
                     {}},
        DispatchCase{"XrayStatus",
                     13,
                     "",
                     Failure::None,
                     Ok,
                     "error\nXray stopped unexpectedly with exit code 1.",
                     {"xray.status"}},
        DispatchCase{"XrayStatusWithPayload",
                     13,
                     "x",
                     Failure::None,
                     Rejected,
                     "Xray status request must not contain a payload.",
                     {}},
        DispatchCase{"KillSwitchOn", 14, "1", Failure::None, Ok, "armed", {}},
        DispatchCase{"KillSwitchOff", 14, "0", Failure::None, Ok, "disarmed", {}},
        DispatchCase{"KillSwitchWithLineFeed",
                     14,
                     "1\n",
                     Failure::None,
                     Rejected,
                     "Kill switch request must be \"1\" or \"0\".",
                     {}},
        DispatchCase{"KillSwitchWordTrue",
                     14,
                     "true",
                     Failure::None,
                     Rejected,
                     "Kill switch request must be \"1\" or \"0\".",
                     {}},
        DispatchCase{"KillSwitchEmpty",
                     14,
                     "",
                     Failure::None,
                     Rejected,
                     "Kill switch request must be \"1\" or \"0\".",
                     {}},
        DispatchCase{"KillSwitchStatus", 15, "", Failure::None, Ok, "absent", {}},
        DispatchCase{"KillSwitchStatusWithPayload",
                     15,
                     "x",
                     Failure::None,
                     Rejected,
                     "Kill switch status request must not contain a payload.",
                     {}},
        DispatchCase{"CommandZero", 0, "", Failure::None, Rejected, "Unknown manager command.", {}},
        DispatchCase{
            "CommandSixteen", 16, "", Failure::None, Rejected, "Unknown manager command.", {}},
        DispatchCase{"CommandHuge",
                     0xFFFFFFFF,
                     "",
                     Failure::None,
                     Rejected,
                     "Unknown manager command.",
                     {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A command that changes engines must not overlap another one, whereas ping and status queries
// should answer while a slow start is running. This pins down which numbers belong to which group.
TEST(DispatchSerialisationTest, OnlyPingAndStatusesSkipTheMutex) {
  // Collects the answers as a bit mask, bit n for command n, so one comparison covers the sixteen
  // numbers. The loop stops below 32, as shifting a 32-bit value by 32 or more is undefined.
  std::uint32_t unserialised = 0;
  for (std::uint32_t command = 0; command < 16; ++command) {
    if (!ManagerDispatcher::IsSerialised(command)) unserialised |= 1u << command;
  }
  // In binary 1010 0100 1001 0010, so bits 1, 4, 7, 10, 13 and 15 are set: ping, the four engine
  // statuses and the kill switch status. A new command that may skip serialisation has to be added
  // here.
  EXPECT_EQ(unserialised, 0xA492u);
  // Numbers beyond the mask count as serialised too, so an unknown command falls on the cautious
  // side, however large it is.
  EXPECT_TRUE(ManagerDispatcher::IsSerialised(16));
  EXPECT_TRUE(ManagerDispatcher::IsSerialised(32));
  EXPECT_TRUE(ManagerDispatcher::IsSerialised(0xFFFFFFFF));
}

// Complements the table row that expects "absent": the reply has to follow the kill switch's own
// answer and not be a fixed text.
TEST(DispatchKillSwitchTest, StatusReportsInstalledFilters) {
  FakeEngines fakes;
  fakes.killSwitch->installed = true;
  ManagerDispatcher dispatcher(fakes.Engines(), nullptr);
  EXPECT_EQ(dispatcher.Execute(15, "").text, "installed");
}

// Pairs a state of the tunnel service with the text the status command must give for it.
struct TunnelStateCase {
  // Empty means that the tunnel service is not registered at all, which differs from a registered
  // service that is stopped.
  std::optional<native::ServiceState> state;
  const char *text;
};

class WireGuardStatusTest : public ::testing::TestWithParam<TunnelStateCase> {};

// The WireGuard status comes from the service control and not from the WireGuard engine, whose log
// stays empty in the table's status row. That is why this test passes a service control where the
// table passes none.
TEST_P(WireGuardStatusTest, FollowsTheTunnelService) {
  FakeEngines fakes;
  auto services = std::make_shared<testing::FakeServiceControl>();
  // Without a state no entry is made, so the dispatcher's query meets a service the fake was never
  // told about.
  if (GetParam().state) services->states[kWireGuardTunnelServiceName] = *GetParam().state;
  ManagerDispatcher dispatcher(fakes.Engines(), services);
  const ManagerReply reply = dispatcher.Execute(4, "ignored payload");
  // The command succeeds in all five cases, even for an unregistered service: the absence of a
  // tunnel is an answer and not an error.
  EXPECT_EQ(reply.status, ManagerReplyStatus::Ok);
  EXPECT_EQ(reply.text, GetParam().text);
}

// The reply knows only two texts, so pending states must fall on one side. StartPending already
// counts as running, while StopPending already counts as stopped, and so does a service that is
// not there.
INSTANTIATE_TEST_SUITE_P(
    States, WireGuardStatusTest,
    ::testing::Values(TunnelStateCase{native::ServiceState::Running, "running"},
                      TunnelStateCase{native::ServiceState::StartPending, "running"},
                      TunnelStateCase{native::ServiceState::StopPending, "stopped"},
                      TunnelStateCase{native::ServiceState::Stopped, "stopped"},
                      TunnelStateCase{std::nullopt, "stopped"}));

}  // namespace
}  // namespace corvane::service
