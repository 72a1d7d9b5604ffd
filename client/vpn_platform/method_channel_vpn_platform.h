#pragma once

#include <functional>
#include <memory>

#include "client/vpn_platform/vpn_platform_interface.h"
#include "embedder/binary_messenger.h"

namespace corvane::platform {

inline constexpr char kVpnPlatformChannel[] = "vpn_platform";
inline constexpr char kSnapshotsChannel[] = "vpn_platform/snapshots";
inline constexpr char kLogsChannel[] = "vpn_platform/logs";
inline constexpr char kNetworkPathChannel[] = "vpn_platform/network_path";

// The platform contract over the embedder's channels. `messenger` is the app
// side of the link (its callbacks run on the Qt thread) and must outlive this
// object and every stream it hands out. Calls may be outstanding at once; an
// object destroyed while calls are outstanding still completes them.
class MethodChannelVpnPlatform : public VpnPlatformInterface {
 public:
  using Clock = std::function<VpnLogTime()>;

  explicit MethodChannelVpnPlatform(embedder::BinaryMessenger &messenger, Clock clock = {});
  ~MethodChannelVpnPlatform() override;

  QCoro::Task<void> initialize() override;
  QCoro::Task<PlatformCapabilities> getCapabilities() override;
  QCoro::Task<domain::VpnConnectionSnapshot> getConnectionSnapshot() override;
  QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() override;
  QCoro::Task<bool> requestVpnPermission() override;
  QCoro::Task<bool> getLaunchAtStartup() override;
  QCoro::Task<void> setLaunchAtStartup(bool enabled) override;
  QCoro::Task<void> setKillSwitch(bool killSwitch) override;
  QCoro::Task<void> warmUpCertificateTrust(std::vector<std::string> urls) override;
  QCoro::Task<void> connect(domain::VpnProfile profile, std::vector<std::string> excludedIpv4Routes,
                            bool killSwitch) override;
  QCoro::Task<void> connectForProtocolTest(domain::VpnProfile profile,
                                           std::string protocolTestAttemptId,
                                           std::vector<std::string> excludedIpv4Routes,
                                           bool killSwitch) override;
  QCoro::Task<void> disconnect() override;
  // "disconnect" with "keepKillSwitch" true.
  QCoro::Task<void> disconnectKeepingKillSwitch() override;
  QCoro::Task<bool> restartTunnel() override;
  QCoro::Task<bool> stopProtocolTestTunnel(std::optional<std::string> attemptId,
                                           std::optional<std::string> profileId,
                                           bool stopExistingConnection) override;
  QCoro::Task<bool> openSystemExtensionSettings() override;
  QCoro::Task<void> activateSystemExtension(std::string engine) override;

  VpnEventStream<domain::VpnConnectionSnapshot> watchConnectionSnapshots() override;
  VpnEventStream<VpnLogEntry> watchLogs() override;
  VpnEventStream<VpnNetworkPathSnapshot> watchNetworkPath() override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace corvane::platform
