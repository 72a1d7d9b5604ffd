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

ManagerDispatcher::ManagerDispatcher(ServiceEngines engines,
                                     std::shared_ptr<native::ServiceControl> services)
    : engines_(std::move(engines)), services_(std::move(services)) {}

bool ManagerDispatcher::IsSerialised(std::uint32_t command) {
  return command > 15 || (kUnserialisedCommands & (1u << command)) == 0;
}

ManagerReply ManagerDispatcher::WireGuardStatus() {
  native::ServiceStatus status;
  native::ErrorCode error = 0;
  if (services_ && services_->QueryServiceStatus(kWireGuardTunnelServiceName, status, error) &&
      (status.state == native::ServiceState::StartPending ||
       status.state == native::ServiceState::Running)) {
    return Ok("running");
  }
  return Ok("stopped");
}

ManagerReply ManagerDispatcher::Execute(std::uint32_t command, const std::string &payload) {
  WireGuardEngine &wireGuard = *engines_.wireGuard;
  OpenVpnEngine &openVpn = *engines_.openVpn;
  SingBoxEngine &singBox = *engines_.singBox;
  XrayEngine &xray = *engines_.xray;
  KillSwitch &killSwitch = *engines_.killSwitch;
  std::string error;

  switch (static_cast<ManagerCommand>(command)) {
    case ManagerCommand::Ping:
      return Ok("ready");

    case ManagerCommand::WireGuardStart:
      openVpn.Stop();
      singBox.Stop();
      xray.Stop();
      if (!wireGuard.Start(payload, error)) return Failed(error);
      killSwitch.Arm();
      return Ok("running");

    case ManagerCommand::WireGuardStop:
      if (!payload.empty()) return Rejected("Stop request must not contain a payload.");
      killSwitch.Disarm();
      if (!wireGuard.Stop(error)) return Failed(error);
      return Ok("stopped");

    case ManagerCommand::WireGuardStatus:
      return WireGuardStatus();

    case ManagerCommand::OpenVpnStart:
      singBox.Stop();
      xray.Stop();
      if (!openVpn.Start(payload, error)) return Failed(error);
      killSwitch.Arm();
      return Ok("connecting");

    case ManagerCommand::OpenVpnStop:
      if (!payload.empty()) return Rejected("OpenVPN stop request must not contain a payload.");
      killSwitch.Disarm();
      openVpn.Stop();
      return Ok("disconnected");

    case ManagerCommand::OpenVpnStatus:
      if (!payload.empty()) return Rejected("OpenVPN status request must not contain a payload.");
      return Ok(openVpn.DescribeStatus());

    case ManagerCommand::SingBoxStart:
      openVpn.Stop();
      xray.Stop();
      if (!wireGuard.Stop(error)) return Failed(error);
      if (!singBox.Start(payload, error)) return Failed(error);
      killSwitch.Arm();
      return Ok("connected");

    case ManagerCommand::SingBoxStop:
      if (!payload.empty()) return Rejected("Sing-box stop request must not contain a payload.");
      killSwitch.Disarm();
      singBox.Stop();
      return Ok("disconnected");

    case ManagerCommand::SingBoxStatus:
      if (!payload.empty()) {
        return Rejected("Sing-box status request must not contain a payload.");
      }
      return Ok(singBox.DescribeStatus());

    case ManagerCommand::XrayStart:
      openVpn.Stop();
      singBox.Stop();
      if (!wireGuard.Stop(error)) return Failed(error);
      if (!xray.Start(payload, error)) return Failed(error);
      if (!xray.WaitForAdapter(error)) {
        xray.Stop();
        return Failed(error);
      }
      killSwitch.Arm();
      return Ok("connected");

    case ManagerCommand::XrayStop:
      if (!payload.empty()) return Rejected("Xray stop request must not contain a payload.");
      killSwitch.Disarm();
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
      if (payload == "0") {
        killSwitch.Disarm();
        return Ok("disarmed");
      }
      killSwitch.Arm();
      return Ok("armed");

    case ManagerCommand::KillSwitchStatus:
      if (!payload.empty()) {
        return Rejected("Kill switch status request must not contain a payload.");
      }
      return Ok(killSwitch.AreLeakProtectionFiltersInstalled() ? "installed" : "absent");
  }
  return Rejected("Unknown manager command.");
}

}  // namespace corvane::service
