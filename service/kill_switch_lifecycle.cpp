/*
 * Decides when the kill switch is armed, from three flags: a tunnel is wanted, a start is under
 * way, the service is stopping. A connect runs StartBegins and then StartEnded, and NetworkChanged
 * may arm again during or after it. Nothing clears the stopping flag, so after ServiceStopping no
 * call arms the switch.
 */
#include "service/kill_switch_lifecycle.h"

#include <string>

namespace corvane::service {
namespace {

// The word must stand alone or end its line: "connected\n" with details after it matches,
// "connecting" does not.
bool StatusSaysConnected(const std::string &status) {
  return status == "connected" || status.starts_with("connected\n");
}

}  // namespace

// Without a service control, or when the query fails, the tunnel counts as not running.
bool IsWireGuardTunnelRunning(native::ServiceControl *services) {
  native::ServiceStatus status;
  native::ErrorCode error = 0;
  return services && services->QueryServiceStatus(kWireGuardTunnelServiceName, status, error) &&
         (status.state == native::ServiceState::StartPending ||
          status.state == native::ServiceState::Running);
}

KillSwitchLifecycle::KillSwitchLifecycle(ServiceEngines engines,
                                         std::shared_ptr<native::ServiceControl> services)
    : engines_(std::move(engines)), services_(std::move(services)) {}

void KillSwitchLifecycle::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  engines_.killSwitch->SetEnabled(enabled);
  // Turning the switch off leaves wanted_ alone, so turning it on again during a connection arms
  // at once.
  if (!enabled) {
    engines_.killSwitch->Disarm();
  } else if (wanted_ && !stopped_) {
    engines_.killSwitch->Arm();
  }
}

void KillSwitchLifecycle::StartBegins() {
  std::lock_guard lock(mutex_);
  wanted_ = true;
  starting_ = true;
}

void KillSwitchLifecycle::StartEnded(bool succeeded) {
  std::lock_guard lock(mutex_);
  starting_ = false;
  if (succeeded && !stopped_) engines_.killSwitch->Arm();
}

void KillSwitchLifecycle::UserStop() {
  std::lock_guard lock(mutex_);
  wanted_ = false;
  engines_.killSwitch->Disarm();
}

void KillSwitchLifecycle::NetworkChanged() {
  std::lock_guard lock(mutex_);
  if (!wanted_ || stopped_) return;
  // In the middle of a start no engine may report itself as running yet, so starting_ speaks for
  // it.
  if (!starting_ && !AnyTunnelRunning()) return;
  engines_.killSwitch->Arm();
}

void KillSwitchLifecycle::ServiceStopping() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  wanted_ = false;
  engines_.killSwitch->Disarm();
}

bool KillSwitchLifecycle::TunnelWanted() {
  std::lock_guard lock(mutex_);
  return wanted_;
}

// Runs with mutex_ already held by NetworkChanged, so it must not lock it again.
bool KillSwitchLifecycle::AnyTunnelRunning() {
  return engines_.openVpn->IsSessionRunning() || IsWireGuardTunnelRunning(services_.get()) ||
         StatusSaysConnected(engines_.singBox->DescribeStatus()) ||
         StatusSaysConnected(engines_.xray->DescribeStatus());
}

}  // namespace corvane::service
