/*
 * Gates calls to a wrapped platform behind one flag, closed_. Each task-returning method reads the
 * flag at the moment it is called: while it is false the arguments go on and the inner task is
 * handed back as it is, and once it is true refused() supplies a task that has already failed. The
 * flag is not read again later, so a call forwarded before close() still finishes with whatever
 * the inner platform gives. The watch methods skip the flag and go straight to the inner platform.
 * The flag is a plain bool with no locking, so close() and the calls belong on one thread.
 */
#include "client/vpn_platform/closable_vpn_platform.h"

#include <type_traits>

#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::platform {
namespace {

// Builds the failed task for any result type. Because this is a coroutine, the exception is stored
// in the task and reaches the caller at co_await, not at the call itself; callers therefore handle
// a refusal in the same place as a failure of the platform.
template <typename T>
QCoro::Task<T> refused() {
  throw PlatformException(ClosableVpnPlatform::kClosedCode, "The application is closing.");
  // Never reached, but a co_return must stand in the body to make this function a coroutine.
  // Without one the throw would leave the function directly. The two branches exist because a void
  // task takes no value.
  if constexpr (std::is_void_v<T>) {
    co_return;
  } else {
    co_return T{};
  }
}

}  // namespace

// Shares ownership of the inner platform, which must not be null, since the forwarding methods
// dereference it unchecked.
ClosableVpnPlatform::ClosableVpnPlatform(std::shared_ptr<VpnPlatformInterface> inner)
    : inner_(std::move(inner)) {}

QCoro::Task<void> ClosableVpnPlatform::initialize() {
  return closed_ ? refused<void>() : inner_->initialize();
}
QCoro::Task<PlatformCapabilities> ClosableVpnPlatform::getCapabilities() {
  return closed_ ? refused<PlatformCapabilities>() : inner_->getCapabilities();
}
QCoro::Task<domain::VpnConnectionSnapshot> ClosableVpnPlatform::getConnectionSnapshot() {
  return closed_ ? refused<domain::VpnConnectionSnapshot>() : inner_->getConnectionSnapshot();
}
QCoro::Task<WireGuardKeyPair> ClosableVpnPlatform::generateWireGuardKeyPair() {
  return closed_ ? refused<WireGuardKeyPair>() : inner_->generateWireGuardKeyPair();
}
// A refusal is an exception and not false, so callers can tell "closed" from a permission that was
// not granted.
QCoro::Task<bool> ClosableVpnPlatform::requestVpnPermission() {
  return closed_ ? refused<bool>() : inner_->requestVpnPermission();
}
QCoro::Task<bool> ClosableVpnPlatform::getLaunchAtStartup() {
  return closed_ ? refused<bool>() : inner_->getLaunchAtStartup();
}
QCoro::Task<void> ClosableVpnPlatform::setLaunchAtStartup(bool enabled) {
  return closed_ ? refused<void>() : inner_->setLaunchAtStartup(enabled);
}
QCoro::Task<void> ClosableVpnPlatform::setKillSwitch(bool killSwitch) {
  return closed_ ? refused<void>() : inner_->setKillSwitch(killSwitch);
}
QCoro::Task<void> ClosableVpnPlatform::warmUpCertificateTrust(std::vector<std::string> urls) {
  return closed_ ? refused<void>() : inner_->warmUpCertificateTrust(std::move(urls));
}
QCoro::Task<void> ClosableVpnPlatform::connect(domain::VpnProfile profile,
                                               std::vector<std::string> excludedIpv4Routes,
                                               bool killSwitch) {
  // Tested before the arguments are moved, so a refused call leaves them untouched and they are
  // simply destroyed with the parameters.
  if (closed_) return refused<void>();
  return inner_->connect(std::move(profile), std::move(excludedIpv4Routes), killSwitch);
}
QCoro::Task<void> ClosableVpnPlatform::connectForProtocolTest(
    domain::VpnProfile profile, std::string protocolTestAttemptId,
    std::vector<std::string> excludedIpv4Routes, bool killSwitch) {
  if (closed_) return refused<void>();
  return inner_->connectForProtocolTest(std::move(profile), std::move(protocolTestAttemptId),
                                        std::move(excludedIpv4Routes), killSwitch);
}
QCoro::Task<void> ClosableVpnPlatform::disconnect() {
  return closed_ ? refused<void>() : inner_->disconnect();
}
QCoro::Task<void> ClosableVpnPlatform::disconnectKeepingKillSwitch() {
  return closed_ ? refused<void>() : inner_->disconnectKeepingKillSwitch();
}
QCoro::Task<bool> ClosableVpnPlatform::restartTunnel() {
  return closed_ ? refused<bool>() : inner_->restartTunnel();
}
QCoro::Task<bool> ClosableVpnPlatform::stopProtocolTestTunnel(std::optional<std::string> attemptId,
                                                              std::optional<std::string> profileId,
                                                              bool stopExistingConnection) {
  if (closed_) return refused<bool>();
  return inner_->stopProtocolTestTunnel(std::move(attemptId), std::move(profileId),
                                        stopExistingConnection);
}
QCoro::Task<bool> ClosableVpnPlatform::openSystemExtensionSettings() {
  return closed_ ? refused<bool>() : inner_->openSystemExtensionSettings();
}
QCoro::Task<void> ClosableVpnPlatform::activateSystemExtension(std::string engine) {
  return closed_ ? refused<void>() : inner_->activateSystemExtension(std::move(engine));
}

VpnEventStream<domain::VpnConnectionSnapshot> ClosableVpnPlatform::watchConnectionSnapshots() {
  return inner_->watchConnectionSnapshots();
}
VpnEventStream<VpnLogEntry> ClosableVpnPlatform::watchLogs() {
  return inner_->watchLogs();
}
VpnEventStream<VpnNetworkPathSnapshot> ClosableVpnPlatform::watchNetworkPath() {
  return inner_->watchNetworkPath();
}

}  // namespace corvane::platform
