#pragma once

#include <memory>

#include "client/vpn_platform/vpn_platform_interface.h"

namespace corvane::platform {

// Passes every call on to the platform it wraps until close(); from then on each call fails
// with a PlatformException (code "platform_closed") without reaching the wrapped platform. The
// application closes it as it goes, so a flow that wakes later never reaches a channel whose
// engine is being torn down. The event streams are passed on always: their listeners are
// cancelled by then.
class ClosableVpnPlatform final : public VpnPlatformInterface {
 public:
  static constexpr const char *kClosedCode = "platform_closed";

  explicit ClosableVpnPlatform(std::shared_ptr<VpnPlatformInterface> inner);

  void close() { closed_ = true; }
  bool closed() const { return closed_; }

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

 private:
  std::shared_ptr<VpnPlatformInterface> inner_;
  bool closed_ = false;
};

}  // namespace corvane::platform
