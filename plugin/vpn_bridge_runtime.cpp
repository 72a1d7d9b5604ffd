/*
 * Answers the plugin's questions about the machine and the service, switches launch at startup,
 * and runs the network path stream. Listening stores the sink, subscribes to interface changes and
 * sends a first map at once. A later change posts one window message, and DeliverNetworkPath
 * builds a fresh map for the sink. networkPathMutex_ guards the sink and the subscription, while
 * the atomic networkPathPosted_ keeps a burst of changes down to one waiting message.
 */
#include <thread>

#include "native/files.h"
#include "plugin/certificate_warm_up.h"
#include "plugin/config/engine_executable_lookup.h"
#include "plugin/launch_at_startup.h"
#include "plugin/network_path.h"
#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin {

namespace {

bool IsExistingFile(const std::string &path) {
  // Whatever is neither missing nor a directory counts as a file, including kinds that are not
  // plain files.
  const native::PathKind kind = native::GetPathKind(path);
  return kind != native::PathKind::Missing && kind != native::PathKind::Directory;
}

// The three WireGuard libraries beside the executable.
bool DetectWireGuardRuntime(const std::string &executablePath) {
  const std::string folder = GetParentDirectory(executablePath);
  for (const char *name : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll"}) {
    if (!IsExistingFile(AppendPathSegment(folder, name))) return false;
  }
  return true;
}

// The minor number matters only when the majors are equal. Against 6.2, version 10.0 passes
// because 10 > 6, while 6.1 fails because 1 < 2.
bool AtLeast(const WindowsVersion &version, std::uint32_t major, std::uint32_t minor) {
  if (version.major != major) return version.major > major;
  return version.minor >= minor;
}

}  // namespace

EncodableValue VpnBridgePlugin::GetCapabilities() {
  // An empty path means no executable was found; supportsXray follows from that, while the other
  // capabilities are fixed.
  const std::string xray =
      FindXrayExecutable(*services_.environment, GetParentDirectory(services_.executablePath));
  EncodableMap map;
  SetMapEntry(map, "supportsLifecycle", true);
  SetMapEntry(map, "supportsTrafficStats", false);
  SetMapEntry(map, "supportsSplitTunnel", false);
  SetMapEntry(map, "supportsXray", !xray.empty());
  return EncodableValue(std::move(map));
}

std::string VpnBridgePlugin::DescribeTunnelServiceStatus() {
  std::string error;
  // The ping comes first so that the text can tell an unreachable service from one that answers
  // but cannot report its tunnel.
  if (!client_.PingTunnelService(error, kStatusOpenDeadlineMillis)) {
    return "manager unavailable: " + error;
  }
  std::string reply;
  if (client_.SendTunnelServiceRequest(manager_pipe::ManagerCommand::WireGuardStatus, "", &reply,
                                       error, kStatusOpenDeadlineMillis)) {
    return "manager ready; tunnel " + reply;
  }
  return "manager ready; tunnel status unavailable: " + error;
}

EncodableValue VpnBridgePlugin::GetRuntimeInfo() {
  const std::string folder = GetParentDirectory(services_.executablePath);
  const bool singBox = !FindSingBoxExecutable(*services_.environment, folder).empty();
  const bool xray = !FindXrayExecutable(*services_.environment, folder).empty();
  std::string summary = "Windows native bridge is ready. ";
  summary += singBox ? "Sing-box runtime detected." : "Sing-box runtime missing.";
  summary += " ";
  summary += xray ? "Xray runtime detected." : "Xray runtime missing.";
  summary += " ";
  summary += DetectWireGuardRuntime(services_.executablePath) ? "WireGuard runtime detected."
                                                              : "WireGuard runtime missing.";
  // This step contacts the service, so the call can take longer than the file checks above. An
  // unreachable service reads as "Tunnel service manager unavailable: " and the error, and the
  // call still succeeds.
  summary += " Tunnel service " + DescribeTunnelServiceStatus() + ".";
  summary += " " + DescribeOpenVpnCoreSupport();
  summary += " " + services_.openVpn.preflight("").summary;

  EncodableMap map;
  SetMapEntry(map, "platformName", "windows");
  SetMapEntry(map, "nativeBridgeReady", true);
  SetMapEntry(map, "singBoxRuntimeDetected", singBox);
  SetMapEntry(map, "xrayRuntimeDetected", xray);
  SetMapEntry(map, "summary", summary);
  return EncodableValue(std::move(map));
}

std::string VpnBridgePlugin::GetPlatformVersion() {
  const WindowsVersion version = services_.windowsVersion();
  std::string text = "Windows ";
  // Tested from newest to oldest, since a newer version also passes the lower thresholds: 6.3
  // fails 10.0, passes 6.2 and gives "Windows 8". Below 6.1 the text stays "Windows " with its
  // trailing space.
  if (AtLeast(version, 10, 0)) {
    text += "10+";
  } else if (AtLeast(version, 6, 2)) {
    text += "8";
  } else if (AtLeast(version, 6, 1)) {
    text += "7";
  }
  return text;
}

bool VpnBridgePlugin::GetLaunchAtStartup() {
  // The plugin:: prefix is needed: without it the name would find this member function, not the
  // free function.
  return plugin::GetLaunchAtStartup(*services_.runKey, services_.executablePath);
}

bool VpnBridgePlugin::SetLaunchAtStartup(bool enabled, std::string &error) {
  return plugin::SetLaunchAtStartup(*services_.runKey, services_.executablePath, enabled, error);
}

void VpnBridgePlugin::StartCertificateWarmUp(std::vector<std::string> urls) {
  // The thread owns its copies and touches nothing of the plugin.
  std::thread(CertificateWarmUpThreadMain, std::move(urls), services_.sendWarmUpRequest).detach();
}

void VpnBridgePlugin::OnNetworkPathListen(Sink sink) {
  std::lock_guard lock(networkPathMutex_);
  networkPathSink_ = std::move(sink);
  // Subscribing before the first map is built means that a change in between posts a message
  // instead of being lost. A second listen replaces the sink and keeps the running subscription.
  StartNetworkPathMonitor();
  networkPathSink_->success(BuildNetworkPathMap(*services_.adapters, services_.epochMillis()));
}

void VpnBridgePlugin::OnNetworkPathCancel() {
  std::unique_ptr<native::InterfaceChangeSubscription> handle;
  {
    std::lock_guard lock(networkPathMutex_);
    handle = std::move(networkChangeHandle_);
    networkPathSink_.reset();
  }
  handle.reset();
}

void VpnBridgePlugin::StartNetworkPathMonitor() {
  if (networkChangeHandle_) return;
  native::ErrorCode error = 0;
  networkChangeHandle_ = services_.interfaceChanges->SubscribeInterfaceChanges(
      [this](const native::NetworkInterface *, native::InterfaceChangeType) {
        OnNetworkInterfaceChanged();
      },
      error);
  // Failure is not fatal: the listener still gets its first map but no updates, and the next
  // listen tries to subscribe again.
  if (!networkChangeHandle_) {
    EmitLog("warn", "Windows network path monitor registration failed: " + std::to_string(error));
  }
}

void VpnBridgePlugin::OnNetworkInterfaceChanged() {
  if (shuttingDown_.load() || topLevelWindow_ == nullptr) return;
  // If three changes arrive before delivery, the first sets the flag and posts, and the other two
  // return here. When posting fails the flag is cleared again, or later changes would be dropped
  // for good.
  if (networkPathPosted_.exchange(true)) return;
  if (!topLevelWindow_->postMessage(kNetworkPathMessage)) networkPathPosted_.exchange(false);
}

void VpnBridgePlugin::DeliverNetworkPath() {
  // Cleared before the map is built, so a change during the build posts another message rather
  // than being swallowed.
  networkPathPosted_.exchange(false);
  if (shuttingDown_.load()) return;
  std::lock_guard lock(networkPathMutex_);
  // The stream may have been cancelled between the post and this delivery, which leaves no sink.
  if (networkPathSink_) {
    networkPathSink_->success(BuildNetworkPathMap(*services_.adapters, services_.epochMillis()));
  }
}

}  // namespace corvane::plugin
