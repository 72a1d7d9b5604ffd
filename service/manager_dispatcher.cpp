/*
 * Turns a numbered command and its payload into engine calls and one reply. A start marks the
 * tunnel as wanted, stops other engines, starts its own and hands the outcome to the kill switch
 * lifecycle. A stop goes through AcceptStop first, which tells the user's stop from an internal
 * one. Execute takes no lock itself: the caller asks IsSerialised and holds the operation mutex
 * where needed.
 */
#include "service/manager_dispatcher.h"

namespace corvane::service {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;

// Bit n set: command n skips the operation mutex (1, 4, 7, 10, 13, 15).
constexpr std::uint32_t kUnserialisedCommands = 0xA492;

ManagerReply Ok(std::string text) {
  return {ManagerReplyStatus::Ok, std::move(text)};
}
ManagerReply Rejected(std::string text) {
  return {ManagerReplyStatus::Rejected, std::move(text)};
}
ManagerReply Failed(std::string text) {
  return {ManagerReplyStatus::Failed, std::move(text)};
}

}  // namespace

// The fallback lifecycle is built from the members, since the parameters have been moved from by
// then. This relies on engines_ and services_ being declared before killSwitch_.
ManagerDispatcher::ManagerDispatcher(ServiceEngines engines,
                                     std::shared_ptr<native::ServiceControl> services,
                                     std::shared_ptr<KillSwitchLifecycle> killSwitch)
    : engines_(std::move(engines)),
      services_(std::move(services)),
      killSwitch_(killSwitch ? std::move(killSwitch)
                             : std::make_shared<KillSwitchLifecycle>(engines_, services_)) {}

bool ManagerDispatcher::IsSerialised(std::uint32_t command) {
  // Command 4 gives 1u << 4 = 0x10, which is set in 0xA492, so it skips the mutex; command 5 gives
  // 0x20, which is not, so it takes it. Numbers above 15 are sorted out first, as a shift by 32 or
  // more is undefined.
  return command > 15 || (kUnserialisedCommands & (1u << command)) == 0;
}

// A tunnel service that is still starting is reported as running too.
ManagerReply ManagerDispatcher::WireGuardStatus() {
  return Ok(IsWireGuardTunnelRunning(services_.get()) ? "running" : "stopped");
}

// The block is lifted before the engine is asked to stop, so it is gone even when that stop fails.
bool ManagerDispatcher::AcceptStop(const std::string &payload) {
  if (payload == manager_pipe::kInternalStopPayload) return true;
  if (!payload.empty()) return false;
  killSwitch_->UserStop();
  return true;
}

ManagerReply ManagerDispatcher::Execute(std::uint32_t command, const std::string &payload) {
  WireGuardEngine &wireGuard = *engines_.wireGuard;
  OpenVpnEngine &openVpn = *engines_.openVpn;
  SingBoxEngine &singBox = *engines_.singBox;
  XrayEngine &xray = *engines_.xray;
  KillSwitchLifecycle &killSwitch = *killSwitch_;
  std::string error;
  // Every start arms once it has succeeded; a failed one leaves the block as
  // it stands.
  auto started = [&](bool succeeded, const char *text) {
    // The engine's start is an argument of this call and has finished by now, so error already
    // holds its reason. On failure the text is not used, which is why some callers pass an empty
    // one.
    killSwitch.StartEnded(succeeded);
    return succeeded ? Ok(text) : Failed(error);
  };

  switch (static_cast<ManagerCommand>(command)) {
    case ManagerCommand::Ping:
      return Ok("ready");

    case ManagerCommand::WireGuardStart:
      // Comes before the stops below, so a network change during the switch still finds a start
      // under way and keeps the block up.
      killSwitch.StartBegins();
      openVpn.Stop();
      singBox.Stop();
      xray.Stop();
      return started(wireGuard.Start(payload, error), "running");

    case ManagerCommand::WireGuardStop:
      if (!AcceptStop(payload)) return Rejected("Stop request must not contain a payload.");
      if (!wireGuard.Stop(error)) return Failed(error);
      return Ok("stopped");

    case ManagerCommand::WireGuardStatus:
      return WireGuardStatus();

    case ManagerCommand::OpenVpnStart:
      killSwitch.StartBegins();
      singBox.Stop();
      xray.Stop();
      // Success arms the block here although the reply still says connecting.
      return started(openVpn.Start(payload, error), "connecting");

    case ManagerCommand::OpenVpnStop:
      if (!AcceptStop(payload)) {
        return Rejected("OpenVPN stop request must not contain a payload.");
      }
      openVpn.Stop();
      return Ok("disconnected");

    case ManagerCommand::OpenVpnStatus:
      if (!payload.empty()) return Rejected("OpenVPN status request must not contain a payload.");
      return Ok(openVpn.DescribeStatus());

    case ManagerCommand::SingBoxStart:
      killSwitch.StartBegins();
      openVpn.Stop();
      xray.Stop();
      // WireGuard's stop can fail, and then sing-box is not started beside it. The failure still
      // goes through started: otherwise the start would count as under way for good, and network
      // changes would arm the block with no tunnel running.
      if (!wireGuard.Stop(error)) return started(false, "");
      return started(singBox.Start(payload, error), "connected");

    case ManagerCommand::SingBoxStop:
      if (!AcceptStop(payload)) {
        return Rejected("Sing-box stop request must not contain a payload.");
      }
      singBox.Stop();
      return Ok("disconnected");

    case ManagerCommand::SingBoxStatus:
      if (!payload.empty()) {
        return Rejected("Sing-box status request must not contain a payload.");
      }
      return Ok(singBox.DescribeStatus());

    case ManagerCommand::XrayStart:
      killSwitch.StartBegins();
      openVpn.Stop();
      singBox.Stop();
      // The second call is made only if the first succeeds, so error belongs to the step that
      // failed.
      if (!wireGuard.Stop(error) || !xray.Start(payload, error)) return started(false, "");
      // The child may run without its adapter ever appearing. It is stopped again so that a failed
      // start leaves no Xray behind, and error keeps the reason from the wait.
      if (!xray.WaitForAdapter(error)) {
        xray.Stop();
        return started(false, "");
      }
      return started(true, "connected");

    case ManagerCommand::XrayStop:
      if (!AcceptStop(payload)) return Rejected("Xray stop request must not contain a payload.");
      xray.Stop();
      return Ok("disconnected");

    case ManagerCommand::XrayStatus:
      if (!payload.empty()) return Rejected("Xray status request must not contain a payload.");
      return Ok(xray.DescribeStatus());

    case ManagerCommand::KillSwitchSet:
      if (payload != "1" && payload != "0") {
        return Rejected("Kill switch request must be \"1\" or \"0\".");
      }
      killSwitch.SetEnabled(payload == "1");
      // The answer confirms the setting, not the filters: with no tunnel wanted, "armed" is
      // returned while nothing is blocked yet.
      return Ok(payload == "1" ? "armed" : "disarmed");

    case ManagerCommand::KillSwitchStatus:
      if (!payload.empty()) {
        return Rejected("Kill switch status request must not contain a payload.");
      }
      // Asks the switch itself rather than the lifecycle, so the reply tells what is installed and
      // not what is wanted.
      return Ok(engines_.killSwitch->AreLeakProtectionFiltersInstalled() ? "installed" : "absent");
  }
  // Reached by numbers that match no case; nothing has been stopped or changed for them.
  return Rejected("Unknown manager command.");
}

}  // namespace corvane::service
