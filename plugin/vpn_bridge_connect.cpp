/*
 * Carries a connect or disconnect call through to the tunnel service. Connect parses the
 * arguments, sends the kill switch setting, then picks a path by engine family; Xray and sing-box
 * share one path driven by a table of their differences. Each path validates first, asks the
 * service to stop the other engines, and then submits its config. Stage changes and log lines mark
 * the progress, and the caller's reply is completed once, with success or an error. OpenVPN is the
 * exception at the end: its path stops at "connecting" and leaves "connected" to the status pass
 * in ReconcileStatus.
 */
#include "plugin/config/engine_executable_lookup.h"
#include "plugin/config/openvpn_profile_scan.h"
#include "plugin/config/singbox_service_config.h"
#include "plugin/config/wireguard_ini_scan.h"
#include "plugin/config/xray_service_config.h"
#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin {

namespace {

constexpr char kUnsupportedProtocolMessage[] =
    "Windows currently supports Sing-box-family, Xray, WireGuard, and OpenVPN profiles.";
constexpr char kMissingConfigMessage[] = "Selected profile has no raw config to run.";

}  // namespace

// Ends a failed attempt in three places at once: the stage keeps the message as its last error,
// the log gets a line, and the caller gets the code. Pass log as false when the same text has
// already been logged as an error.
void VpnBridgePlugin::FailConnect(MethodReply &reply, const ConnectProfile &profile,
                                  const std::string &code, const std::string &message, bool log) {
  SetStage("error", profile.id, message);
  if (log) EmitLog("error", message);
  reply.Error(code, message);
}

void VpnBridgePlugin::Connect(const embedder::MethodCall &call, MethodReply &reply) {
  ConnectProfile profile;
  std::string message;
  // A parse failure only answers the caller. The stage stays as it was, so a malformed call does
  // not disturb the shown state of a running tunnel.
  if (!ParseConnectArguments(call.arguments, profile, message)) {
    reply.Error("invalid_profile", message);
    return;
  }
  // A config of nothing but whitespace counts as missing, so it never reaches the engine
  // validators.
  if (TrimWhitespace(profile.rawConfig).empty()) {
    FailConnect(reply, profile, "missing_config", kMissingConfigMessage);
    return;
  }

  // The switch is set before an engine is started, so the service knows the setting when the
  // tunnel comes up. Clearing the reported flag makes ReconcileStatus log the state of the
  // firewall rules once more for this connection.
  const bool killSwitch = ReadKillSwitchArgument(call.arguments);
  killSwitchEnabled_.exchange(killSwitch);
  killSwitchReported_.exchange(false);
  std::string error;
  // A failure here is only a warning and the connect goes on; the engine start that follows
  // reports its own error if the service cannot be reached.
  if (SetServiceKillSwitch(killSwitch, error)) {
    EmitLog("debug", killSwitch ? "Kill switch armed in the tunnel service."
                                : "Kill switch disarmed in the tunnel service.");
  } else {
    EmitLog("warn", "Could not reach the tunnel service to set the kill switch: " + error);
  }

  switch (ClassifyProtocol(profile.protocol)) {
    case EngineFamily::WireGuard:
      ConnectWireGuard(profile, reply);
      return;
    case EngineFamily::OpenVpn:
      ConnectOpenVpn(profile, reply);
      return;
    case EngineFamily::Xray:
      ConnectXray(profile, reply);
      return;
    case EngineFamily::SingBox:
      ConnectSingBox(profile, reply);
      return;
    // No request has gone to an engine at this point, so a tunnel that was already running is not
    // stopped by an unsupported profile.
    case EngineFamily::None:
      FailConnect(reply, profile, "unsupported_protocol", kUnsupportedProtocolMessage);
      return;
  }
}

void VpnBridgePlugin::ConnectWireGuard(const ConnectProfile &profile, MethodReply &reply) {
  std::string summary;
  std::string error;
  // Validation comes before the stops, so a refused config does not cost the user a tunnel that is
  // still running.
  if (!ValidateImportedWireGuardConfig(profile, summary, error)) {
    FailConnect(reply, profile, "invalid_wireguard_config", error);
    return;
  }
  // All four engines are stopped, WireGuard included, because the new tunnel replaces whatever ran
  // before. TunnelStillWanted makes each stop carry the internal payload, which tells the service
  // that this is a switch between tunnels and not a disconnect by the user.
  StopSingBoxInService(EngineStop::TunnelStillWanted);
  StopXrayInService(EngineStop::TunnelStillWanted);
  StopWireGuardInService(EngineStop::TunnelStillWanted);
  StopOpenVpnInService(EngineStop::TunnelStillWanted);
  SetStage("preparing", profile.id, "");
  EmitLog("info", "Preparing WireGuard for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Submitting validated WireGuard config to the CorvaneVPN system service.");
  SetStage("connecting", profile.id, "");
  // The start succeeds only on the reply "running", so the stage can go straight to "connected"
  // without waiting for a status pass.
  if (!StartWireGuardInService(profile.rawConfig, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  SetStage("connected", profile.id, "");
  EmitLog("info", "WireGuard service started for " + profile.name + ".");
  reply.Success();
}

void VpnBridgePlugin::ConnectOpenVpn(const ConnectProfile &profile, MethodReply &reply) {
  std::string summary;
  std::string error;
  if (!ValidateImportedOpenVpnConfig(profile, summary, error)) {
    FailConnect(reply, profile, "invalid_openvpn_config", error);
    return;
  }
  SetStage("preparing", profile.id, "");
  EmitLog("info", "Preparing OpenVPN for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Validated OpenVPN config for protected service handoff.");

  const OpenVpnProfileCheck check = services_.openVpn.evaluate(profile.rawConfig);
  EmitLog(check.passed ? "debug" : "warn", check.summary);
  // Only a completed check that failed ends the attempt. If the check could not be evaluated, its
  // summary is logged as a warning and the connect continues.
  if (check.evaluated && !check.passed) {
    FailConnect(reply, profile, "invalid_openvpn_config_native", check.summary);
    return;
  }
  const OpenVpnDriverPreflight preflight = services_.openVpn.preflight(profile.rawConfig);
  EmitLog(preflight.usable ? "debug" : "error", preflight.summary);
  // The same rule holds for the driver: an unusable result counts only when the preflight really
  // checked. The summary was logged as an error just above, so FailConnect is told not to log it
  // again.
  if (preflight.checked && !preflight.usable) {
    FailConnect(reply, profile, "openvpn_driver_missing", preflight.summary, false);
    return;
  }

  // The service's OpenVPN start ends an earlier session itself.
  StopSingBoxInService(EngineStop::TunnelStillWanted);
  StopXrayInService(EngineStop::TunnelStillWanted);
  StopWireGuardInService(EngineStop::TunnelStillWanted);
  SetStage("connecting", profile.id, "");
  if (!StartOpenVpnInService(profile.rawConfig, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  // The service has answered "connecting", which means accepted and not yet up. The caller gets
  // success now, and the stage moves on when ReconcileStatus reads "connected".
  EmitLog("info",
          "OpenVPN session submitted to the Windows tunnel service for " + profile.name + ".");
  reply.Success();
}

// Xray and sing-box run as the service's child programs: the same steps with
// their own names, checks and requests.
struct VpnBridgePlugin::ChildEngineFamily {
  const char *name;
  // Takes the environment and the application's directory, and returns an empty string when no
  // program is found.
  std::string (*find)(const native::Environment &, const std::string &);
  const char *missingCode;
  const char *missingMessage;
  const char *invalidCode;
  // Fills, in this order, the document to send, a summary for the log and the error text; the
  // error is read only when it returns false.
  bool (*prepare)(const ConnectProfile &, std::string &, std::string &, std::string &);
  const char *handoffLine;
  // Stop requests for the sibling engine and for this one. They are separate so that the sibling
  // is stopped first.
  void (VpnBridgePlugin::*stopOther)(EngineStop, std::uint32_t);
  void (VpnBridgePlugin::*stopOwn)(EngineStop, std::uint32_t);
  bool (VpnBridgePlugin::*start)(const std::string &, std::string &);
};

void VpnBridgePlugin::ConnectXray(const ConnectProfile &profile, MethodReply &reply) {
  static const ChildEngineFamily kXray{"Xray",
                                       FindXrayExecutable,
                                       kXrayMissingCode,
                                       kXrayMissingMessage,
                                       "invalid_xray_config",
                                       ValidateXrayServiceConfig,
                                       "Generated Xray config for protected service handoff.",
                                       &VpnBridgePlugin::StopSingBoxInService,
                                       &VpnBridgePlugin::StopXrayInService,
                                       &VpnBridgePlugin::StartXrayInService};
  ConnectChildEngine(profile, reply, kXray);
}

void VpnBridgePlugin::ConnectSingBox(const ConnectProfile &profile, MethodReply &reply) {
  static const ChildEngineFamily kSingBox{
      "Sing-box",
      FindSingBoxExecutable,
      kSingBoxMissingCode,
      kSingBoxMissingMessage,
      "invalid_config",
      BuildSingBoxServiceConfig,
      "Generated Sing-box config for protected service handoff.",
      &VpnBridgePlugin::StopXrayInService,
      &VpnBridgePlugin::StopSingBoxInService,
      &VpnBridgePlugin::StartSingBoxInService};
  ConnectChildEngine(profile, reply, kSingBox);
}

void VpnBridgePlugin::ConnectChildEngine(const ConnectProfile &profile, MethodReply &reply,
                                         const ChildEngineFamily &family) {
  // The program is looked up before anything is built or stopped, so a missing binary leaves the
  // running engines alone.
  const std::string program =
      family.find(*services_.environment, GetParentDirectory(services_.executablePath));
  if (program.empty()) {
    FailConnect(reply, profile, family.missingCode, family.missingMessage);
    return;
  }
  std::string document;
  std::string summary;
  std::string error;
  if (!family.prepare(profile, document, summary, error)) {
    FailConnect(reply, profile, family.invalidCode, error);
    return;
  }
  // The next four stops clear every engine, this family's own included. The two made through
  // member pointers spell out the deadline because a pointer to a member function carries no
  // default arguments.
  StopWireGuardInService(EngineStop::TunnelStillWanted);
  StopOpenVpnInService(EngineStop::TunnelStillWanted);
  (this->*family.stopOther)(EngineStop::TunnelStillWanted, kStopOpenDeadlineMillis);
  (this->*family.stopOwn)(EngineStop::TunnelStillWanted, kStopOpenDeadlineMillis);
  SetStage("preparing", profile.id, "");
  // A std::string copy is needed because the log lines join it to string literals with the plus
  // operator, which two plain character pointers do not support.
  const std::string name = family.name;
  EmitLog("info", "Preparing " + name + " for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Using " + name + " binary: " + program);
  EmitLog("debug", family.handoffLine);
  SetStage("connecting", profile.id, "");
  if (!(this->*family.start)(document, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  // The start has already set the engine's submitted flag, so the state file written by this stage
  // change names the engine for a later RestoreState.
  SetStage("connected", profile.id, "");
  EmitLog("info", name + " started in the Windows tunnel service for " + profile.name + ".");
  reply.Success();
}

void VpnBridgePlugin::Disconnect(EngineStop stop) {
  // Read first, because the final stage change clears the profile id and "disconnecting" still has
  // to show it.
  const std::string id = CopyStage().activeProfileId;
  SetStage("disconnecting", id, "");
  // Failed stops do not hold up the disconnect. A stop that got no answer for an engine this
  // application started is remembered, and SendOwedStops sends it again later.
  StopSingBoxInService(stop);
  StopXrayInService(stop);
  StopWireGuardInService(stop);
  StopOpenVpnInService(stop);
  SetStage("disconnected", "", "");
  EmitLog("info", "Windows VPN disconnected.");
}

}  // namespace corvane::plugin
