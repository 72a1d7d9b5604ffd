/*
 * Gives the app one value type through which it reaches whichever platform implementation is
 * installed at the moment of the call. A method looks the implementation up, hands its arguments
 * on and returns the task or stream it gets back without awaiting or wrapping it, so results,
 * failures and completion times are the implementation's own. After a setInstance, the next call
 * goes to the new implementation, while a task already started stays with the one it began on.
 */
#pragma once

#include "client/vpn_platform/vpn_platform_interface.h"

namespace corvane::platform {

// The facade the app calls. Holds nothing: every operation forwards to
// VpnPlatformInterface::instance(), so instances are interchangeable.
class VpnPlatform {
 public:
  // Const although the interface's method is not: the facade has no state to change, so even a
  // const VpnPlatform can start or stop the tunnel.
  QCoro::Task<void> initialize() const { return target().initialize(); }
  QCoro::Task<PlatformCapabilities> getCapabilities() const { return target().getCapabilities(); }
  QCoro::Task<domain::VpnConnectionSnapshot> getConnectionSnapshot() const {
    return target().getConnectionSnapshot();
  }
  QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() const {
    return target().generateWireGuardKeyPair();
  }
  QCoro::Task<bool> requestVpnPermission() const { return target().requestVpnPermission(); }
  QCoro::Task<bool> getLaunchAtStartup() const { return target().getLaunchAtStartup(); }
  QCoro::Task<void> setLaunchAtStartup(bool enabled) const {
    return target().setLaunchAtStartup(enabled);
  }
  QCoro::Task<void> setKillSwitch(bool killSwitch) const {
    return target().setKillSwitch(killSwitch);
  }
  // Taken by value and moved on, because nothing here reads the list after the call.
  QCoro::Task<void> warmUpCertificateTrust(std::vector<std::string> urls) const {
    return target().warmUpCertificateTrust(std::move(urls));
  }
  QCoro::Task<void> connect(domain::VpnProfile profile, std::vector<std::string> excludedIpv4Routes,
                            bool killSwitch) const {
    return target().connect(std::move(profile), std::move(excludedIpv4Routes), killSwitch);
  }
  QCoro::Task<void> connectForProtocolTest(domain::VpnProfile profile,
                                           std::string protocolTestAttemptId,
                                           std::vector<std::string> excludedIpv4Routes,
                                           bool killSwitch) const {
    return target().connectForProtocolTest(std::move(profile), std::move(protocolTestAttemptId),
                                           std::move(excludedIpv4Routes), killSwitch);
  }
  QCoro::Task<void> disconnect() const { return target().disconnect(); }
  // How far this differs from disconnect() is up to the implementation: the interface's default
  // simply calls disconnect().
  QCoro::Task<void> disconnectKeepingKillSwitch() const {
    return target().disconnectKeepingKillSwitch();
  }
  QCoro::Task<bool> restartTunnel() const { return target().restartTunnel(); }
  QCoro::Task<bool> stopProtocolTestTunnel(std::optional<std::string> attemptId,
                                           std::optional<std::string> profileId,
                                           bool stopExistingConnection) const {
    return target().stopProtocolTestTunnel(std::move(attemptId), std::move(profileId),
                                           stopExistingConnection);
  }
  QCoro::Task<bool> openSystemExtensionSettings() const {
    return target().openSystemExtensionSettings();
  }
  QCoro::Task<void> activateSystemExtension(std::string engine) const {
    return target().activateSystemExtension(std::move(engine));
  }
  // The stream belongs to the implementation current at this call; nothing here moves it to
  // another one after setInstance.
  VpnEventStream<domain::VpnConnectionSnapshot> watchConnectionSnapshots() const {
    return target().watchConnectionSnapshots();
  }
  VpnEventStream<VpnLogEntry> watchLogs() const { return target().watchLogs(); }
  VpnEventStream<VpnNetworkPathSnapshot> watchNetworkPath() const {
    return target().watchNetworkPath();
  }

 private:
  // Looked up on each call and not cached, so a replacement takes effect at once. The reference
  // stays usable after the registry's lock is released because replaced instances are retired, not
  // destroyed.
  static VpnPlatformInterface &target() { return VpnPlatformInterface::instance(); }
};

}  // namespace corvane::platform
