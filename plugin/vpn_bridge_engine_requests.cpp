#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin {

using manager_pipe::ManagerCommand;

namespace {

// The reply split at its first line feed.
void SplitStatus(const std::string &reply, std::string &state, std::string &detail) {
  const auto lineFeed = reply.find('\n');
  state = reply.substr(0, lineFeed);
  detail = lineFeed == std::string::npos ? std::string() : reply.substr(lineFeed + 1);
}

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string VpnBridgePlugin::StopPayload(EngineStop stop) {
  return stop == EngineStop::TunnelStillWanted ? std::string(manager_pipe::kInternalStopPayload)
                                               : std::string();
}

bool VpnBridgePlugin::SetServiceKillSwitch(bool enabled, std::string &error) {
  return client_.SendTunnelServiceRequest(ManagerCommand::KillSwitchSet, enabled ? "1" : "0",
                                          nullptr, error, kStartOpenDeadlineMillis);
}

bool VpnBridgePlugin::StartEngineInService(ManagerCommand command, const std::string &payload,
                                           const char *expectedReply, const char *otherReplyText,
                                           std::atomic<bool> *submitted, std::string &error) {
  if (!client_.EnsureTunnelServiceReady(error)) return false;
  std::string reply;
  bool started =
      client_.SendTunnelServiceRequest(command, payload, &reply, error, kStartOpenDeadlineMillis);
  if (started && reply != expectedReply) {
    error = otherReplyText;
    started = false;
  }
  if (submitted != nullptr) submitted->exchange(started);
  return started;
}

bool VpnBridgePlugin::StartWireGuardInService(const std::string &payload, std::string &error) {
  if (!StartEngineInService(ManagerCommand::WireGuardStart, payload, "running",
                            "The CorvaneVPN WireGuard service did not report a running tunnel.",
                            nullptr, error)) {
    return false;
  }
  EmitLog("debug", "Tunnel service accepted the config and reports tunnel running.");
  return true;
}

bool VpnBridgePlugin::StartOpenVpnInService(const std::string &payload, std::string &error) {
  if (!StartEngineInService(ManagerCommand::OpenVpnStart, payload, "connecting",
                            "The CorvaneVPN tunnel service did not accept the OpenVPN session.",
                            &openVpnSubmitted_, error)) {
    return false;
  }
  EmitLog("debug", "Windows tunnel service accepted the OpenVPN config as LocalSystem.");
  return true;
}

bool VpnBridgePlugin::StartSingBoxInService(const std::string &payload, std::string &error) {
  return StartEngineInService(ManagerCommand::SingBoxStart, payload, "connected",
                              "The tunnel service did not start Sing-box.", &singBoxSubmitted_,
                              error);
}

bool VpnBridgePlugin::StartXrayInService(const std::string &payload, std::string &error) {
  return StartEngineInService(ManagerCommand::XrayStart, payload, "connected",
                              "The tunnel service did not start Xray.", &xraySubmitted_, error);
}

void VpnBridgePlugin::StopWireGuardInService(EngineStop stop) {
  std::string error;
  if (client_.SendTunnelServiceRequest(ManagerCommand::WireGuardStop, StopPayload(stop), nullptr,
                                       error, kStopOpenDeadlineMillis)) {
    EmitLog("debug", "Tunnel service reports tunnel stopped.");
  } else if (!Contains(error, "system service is unavailable")) {
    EmitLog("warn", "Unable to stop WireGuard through helper: " + error);
  }
}

void VpnBridgePlugin::StopOpenVpnInService(EngineStop stop) {
  const bool wasSubmitted = openVpnSubmitted_.exchange(false);
  std::string error;
  const bool stopped = client_.SendTunnelServiceRequest(
      ManagerCommand::OpenVpnStop, StopPayload(stop), nullptr, error, kStopOpenDeadlineMillis);
  if (!wasSubmitted) return;
  if (stopped) {
    EmitLog("debug", "Windows tunnel service reports OpenVPN disconnected.");
  } else if (!Contains(error, "system service is unavailable")) {
    EmitLog("warn", "Unable to stop OpenVPN through tunnel service: " + error);
  }
}

void VpnBridgePlugin::StopSingBoxInService(EngineStop stop) {
  const bool wasSubmitted = singBoxSubmitted_.exchange(false);
  std::string error;
  if (!client_.SendTunnelServiceRequest(ManagerCommand::SingBoxStop, StopPayload(stop), nullptr,
                                        error, kStopOpenDeadlineMillis) &&
      wasSubmitted && !Contains(error, "service is unavailable")) {
    EmitLog("warn", "Unable to stop Sing-box through tunnel service: " + error);
  }
}

void VpnBridgePlugin::StopXrayInService(EngineStop stop) {
  const bool wasSubmitted = xraySubmitted_.exchange(false);
  std::string error;
  if (!client_.SendTunnelServiceRequest(ManagerCommand::XrayStop, StopPayload(stop), nullptr, error,
                                        kStopOpenDeadlineMillis) &&
      wasSubmitted && !Contains(error, "service is unavailable")) {
    EmitLog("warn", "Unable to stop Xray through tunnel service: " + error);
  }
}

bool VpnBridgePlugin::QueryEngineStatus(ManagerCommand command, bool openVpn, std::string &state,
                                        std::string &detail) {
  std::string reply;
  std::string error;
  if (!client_.SendTunnelServiceRequest(command, "", &reply, error, kStatusOpenDeadlineMillis)) {
    state.clear();
    detail = error;
    return false;
  }
  SplitStatus(reply, state, detail);
  if (state == "connected" || state == "disconnected" || state == "error") return true;
  return openVpn && (state == "connecting" || state == "reconnecting");
}

bool VpnBridgePlugin::IsWireGuardTunnelRunning() {
  std::string reply;
  std::string error;
  return client_.SendTunnelServiceRequest(ManagerCommand::WireGuardStatus, "", &reply, error,
                                          kStatusOpenDeadlineMillis) &&
         reply == "running";
}

void VpnBridgePlugin::ReconcileStatus(bool atStart) {
  std::string openVpnState;
  std::string singBoxState;
  std::string xrayState;

  if (openVpnSubmitted_.load()) {
    std::string detail;
    const bool known = QueryEngineStatus(ManagerCommand::OpenVpnStatus, true, openVpnState, detail);
    if (!known && detail == kServiceBusyText) return;
    if (known) {
      const StageFields current = CopyStage();
      if (openVpnState == "connected" && current.stage != "connected") {
        SetStage("connected", current.activeProfileId, "");
        EmitLog("info", "OpenVPN connected through the Windows tunnel service.");
      } else if (openVpnState == "reconnecting" && current.stage != "reconnecting") {
        SetStage("reconnecting", current.activeProfileId, "");
        EmitLog("warn", "OpenVPN is rebuilding the session.");
      } else if (openVpnState == "error" && current.stage != "error") {
        openVpnSubmitted_.exchange(false);
        const std::string message = detail.empty() ? "OpenVPN service session failed." : detail;
        SetStage("error", current.activeProfileId, message);
        EmitLog("error", message);
      } else if (openVpnState == "disconnected") {
        openVpnSubmitted_.exchange(false);
      }
    } else {
      openVpnSubmitted_.exchange(false);
      const std::string message =
          detail.empty() ? "OpenVPN service status is unavailable." : detail;
      SetStage("error", CopyStage().activeProfileId, message);
      EmitLog("error", message);
    }
  }

  if (killSwitchEnabled_.load() && !killSwitchReported_.load() &&
      CopyStage().stage == "connected") {
    std::string reply;
    std::string error;
    if (client_.SendTunnelServiceRequest(ManagerCommand::KillSwitchStatus, "", &reply, error,
                                         kStatusOpenDeadlineMillis)) {
      if (reply == "absent") {
        killSwitchReported_.exchange(true);
        EmitLog("warn",
                "The kill switch is on but the tunnel service could not install its firewall "
                "rules, so traffic is not blocked when the tunnel drops.");
      } else if (reply == "installed") {
        killSwitchReported_.exchange(true);
        EmitLog("debug", "Kill switch firewall rules are installed.");
      }
    }
  }

  struct ChildEngine {
    std::atomic<bool> &submitted;
    ManagerCommand command;
    std::string &state;
    const char *failedText;
    const char *unavailableText;
  };
  ChildEngine children[] = {
      {singBoxSubmitted_, ManagerCommand::SingBoxStatus, singBoxState,
       "Sing-box service session failed.", "Sing-box service status is unavailable."},
      {xraySubmitted_, ManagerCommand::XrayStatus, xrayState, "Xray service session failed.",
       "Xray service status is unavailable."},
  };
  for (ChildEngine &child : children) {
    if (!child.submitted.load()) continue;
    std::string detail;
    const bool known = QueryEngineStatus(child.command, false, child.state, detail);
    if (!known && detail == kServiceBusyText) return;
    if (known && child.state == "connected") continue;
    child.submitted.exchange(false);
    if (known && child.state == "disconnected") continue;
    const std::string message =
        !detail.empty() ? detail : (known ? child.failedText : child.unavailableText);
    SetStage("error", CopyStage().activeProfileId, message);
    EmitLog("error", message);
  }

  const bool wireGuardRunning = IsWireGuardTunnelRunning();
  if (atStart && wireGuardRunning && !IsActiveStage(CopyStage().stage)) {
    // The state file may be old (its writes can fail): the service says what runs.
    SetStage("connected", CopyStage().activeProfileId, "");
    EmitLog("info", "The tunnel service runs the WireGuard tunnel; adopting it as connected.");
    return;
  }
  const bool running =
      wireGuardRunning ||
      (openVpnSubmitted_.load() && (openVpnState == "connecting" || openVpnState == "connected" ||
                                    openVpnState == "reconnecting")) ||
      (singBoxSubmitted_.load() && singBoxState == "connected") ||
      (xraySubmitted_.load() && xrayState == "connected");
  if (!running && IsActiveStage(CopyStage().stage)) SetStage("disconnected", "", "");
}

}  // namespace corvane::plugin
