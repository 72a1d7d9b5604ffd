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

void VpnBridgePlugin::FailConnect(MethodReply &reply, const ConnectProfile &profile,
                                  const std::string &code, const std::string &message, bool log) {
  SetStage("error", profile.id, message);
  if (log) EmitLog("error", message);
  reply.Error(code, message);
}

void VpnBridgePlugin::Connect(const embedder::MethodCall &call, MethodReply &reply) {
  ConnectProfile profile;
  std::string message;
  if (!ParseConnectArguments(call.arguments, profile, message)) {
    reply.Error("invalid_profile", message);
    return;
  }
  if (TrimWhitespace(profile.rawConfig).empty()) {
    FailConnect(reply, profile, "missing_config", kMissingConfigMessage);
    return;
  }

  const bool killSwitch = ReadKillSwitchArgument(call.arguments);
  killSwitchEnabled_.exchange(killSwitch);
  killSwitchReported_.exchange(false);
  std::string error;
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
    case EngineFamily::None:
      FailConnect(reply, profile, "unsupported_protocol", kUnsupportedProtocolMessage);
      return;
  }
}

void VpnBridgePlugin::ConnectWireGuard(const ConnectProfile &profile, MethodReply &reply) {
  std::string summary;
  std::string error;
  if (!ValidateImportedWireGuardConfig(profile, summary, error)) {
    FailConnect(reply, profile, "invalid_wireguard_config", error);
    return;
  }
  StopSingBoxInService();
  StopXrayInService();
  StopWireGuardInService();
  StopOpenVpnInService();
  SetStage("preparing", profile.id, "");
  EmitLog("info", "Preparing WireGuard for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Submitting validated WireGuard config to the CorvaneVPN system service.");
  SetStage("connecting", profile.id, "");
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
  if (check.evaluated && !check.passed) {
    FailConnect(reply, profile, "invalid_openvpn_config_native", check.summary);
    return;
  }
  const OpenVpnDriverPreflight preflight = services_.openVpn.preflight(profile.rawConfig);
  EmitLog(preflight.usable ? "debug" : "error", preflight.summary);
  if (preflight.checked && !preflight.usable) {
    FailConnect(reply, profile, "openvpn_driver_missing", preflight.summary, false);
    return;
  }

  // The service's OpenVPN start ends an earlier session itself.
  StopSingBoxInService();
  StopXrayInService();
  StopWireGuardInService();
  SetStage("connecting", profile.id, "");
  if (!StartOpenVpnInService(profile.rawConfig, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  EmitLog("info",
          "OpenVPN session submitted to the Windows tunnel service for " + profile.name + ".");
  reply.Success();
}

void VpnBridgePlugin::ConnectXray(const ConnectProfile &profile, MethodReply &reply) {
  const std::string program =
      FindXrayExecutable(*services_.environment, GetParentDirectory(services_.executablePath));
  if (program.empty()) {
    FailConnect(reply, profile, kXrayMissingCode, kXrayMissingMessage);
    return;
  }
  std::string document;
  std::string summary;
  std::string error;
  if (!ValidateXrayServiceConfig(profile, document, summary, error)) {
    FailConnect(reply, profile, "invalid_xray_config", error);
    return;
  }
  StopWireGuardInService();
  StopOpenVpnInService();
  StopSingBoxInService();
  StopXrayInService();
  SetStage("preparing", profile.id, "");
  EmitLog("info", "Preparing Xray for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Using Xray binary: " + program);
  EmitLog("debug", "Generated Xray config for protected service handoff.");
  SetStage("connecting", profile.id, "");
  if (!StartXrayInService(document, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  SetStage("connected", profile.id, "");
  EmitLog("info", "Xray started in the Windows tunnel service for " + profile.name + ".");
  reply.Success();
}

void VpnBridgePlugin::ConnectSingBox(const ConnectProfile &profile, MethodReply &reply) {
  const std::string program =
      FindSingBoxExecutable(*services_.environment, GetParentDirectory(services_.executablePath));
  if (program.empty()) {
    FailConnect(reply, profile, kSingBoxMissingCode, kSingBoxMissingMessage);
    return;
  }
  std::string document;
  std::string summary;
  std::string error;
  if (!BuildSingBoxServiceConfig(profile, document, summary, error)) {
    FailConnect(reply, profile, "invalid_config", error);
    return;
  }
  StopWireGuardInService();
  StopOpenVpnInService();
  StopXrayInService();
  StopSingBoxInService();
  SetStage("preparing", profile.id, "");
  EmitLog("info", "Preparing Sing-box for " + profile.city + ", " + profile.country + ".");
  EmitLog("debug", summary);
  EmitLog("debug", "Using Sing-box binary: " + program);
  EmitLog("debug", "Generated Sing-box config for protected service handoff.");
  SetStage("connecting", profile.id, "");
  if (!StartSingBoxInService(document, error)) {
    FailConnect(reply, profile, "connect_failed", error);
    return;
  }
  SetStage("connected", profile.id, "");
  EmitLog("info", "Sing-box started in the Windows tunnel service for " + profile.name + ".");
  reply.Success();
}

void VpnBridgePlugin::Disconnect() {
  const std::string id = CopyStage().activeProfileId;
  SetStage("disconnecting", id, "");
  StopSingBoxInService();
  StopXrayInService();
  StopWireGuardInService();
  StopOpenVpnInService();
  SetStage("disconnected", "", "");
  EmitLog("info", "Windows VPN disconnected.");
}

}  // namespace corvane::plugin
