#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/vpn_domain/vpn_connection_snapshot.h"
#include "client/vpn_domain/vpn_profile.h"
#include "client/vpn_platform/platform_capabilities.h"
#include "client/vpn_platform/vpn_event_stream.h"
#include "client/vpn_platform/vpn_log_entry.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"
#include "client/vpn_platform/wireguard_key_pair.h"

namespace corvane::platform {

// Everything native the app reaches: the tunnel, the kill switch, launch at
// sign-in, key generation and certificate warm-up. Operations complete once
// the native side has answered; none adds a time limit or retry of its own.
// Failures: PlatformException (error reply), MissingPluginException (no
// handler, where not turned into a default), UnsupportedOperationError,
// domain::VpnTypeError (a reply of the wrong kind). A reply that cannot be
// decoded arrives as a PlatformException with the embedder's codec error code.
class VpnPlatformInterface {
 public:
  virtual ~VpnPlatformInterface() = default;

  // The process-wide implementation. Installed once at start-up by whoever
  // owns the channels; until then (and in processes without a plugin) it is a
  // MethodChannelVpnPlatform on which no native handler answers.
  static VpnPlatformInterface &instance();
  static void setInstance(std::shared_ptr<VpnPlatformInterface> platform);

  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<PlatformCapabilities> getCapabilities() = 0;
  virtual QCoro::Task<domain::VpnConnectionSnapshot> getConnectionSnapshot() = 0;
  virtual QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() = 0;
  virtual QCoro::Task<bool> requestVpnPermission() = 0;
  virtual QCoro::Task<bool> getLaunchAtStartup() = 0;
  virtual QCoro::Task<void> setLaunchAtStartup(bool enabled) = 0;
  virtual QCoro::Task<void> setKillSwitch(bool killSwitch) = 0;
  virtual QCoro::Task<void> warmUpCertificateTrust(std::vector<std::string> urls) = 0;
  virtual QCoro::Task<void> connect(domain::VpnProfile profile,
                                    std::vector<std::string> excludedIpv4Routes,
                                    bool killSwitch) = 0;
  virtual QCoro::Task<void> connectForProtocolTest(domain::VpnProfile profile,
                                                   std::string protocolTestAttemptId,
                                                   std::vector<std::string> excludedIpv4Routes,
                                                   bool killSwitch) = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  // A disconnect inside a server or protocol switch or before a fallback candidate: the tunnel
  // is still wanted, so the kill switch keeps blocking. A platform without the distinction
  // disconnects plainly.
  virtual QCoro::Task<void> disconnectKeepingKillSwitch() { return disconnect(); }
  virtual QCoro::Task<bool> restartTunnel() = 0;
  virtual QCoro::Task<bool> stopProtocolTestTunnel(std::optional<std::string> attemptId,
                                                   std::optional<std::string> profileId,
                                                   bool stopExistingConnection) = 0;
  virtual QCoro::Task<bool> openSystemExtensionSettings() = 0;
  virtual QCoro::Task<void> activateSystemExtension(std::string engine) = 0;

  // Broadcast streams delivered on the Qt thread. Streams of one channel share
  // their listeners: the channel is listened to once, by the first of them.
  virtual VpnEventStream<domain::VpnConnectionSnapshot> watchConnectionSnapshots() = 0;
  virtual VpnEventStream<VpnLogEntry> watchLogs() = 0;
  virtual VpnEventStream<VpnNetworkPathSnapshot> watchNetworkPath() = 0;
};

}  // namespace corvane::platform
