#pragma once

#include <memory>
#include <mutex>

#include "native/service_control.h"
#include "service/engines/service_engines.h"

namespace corvane::service {

// The per-tunnel WireGuard service whose state the WireGuard status reports.
inline constexpr char kWireGuardTunnelServiceName[] = "WireGuardTunnel$CorvaneVPN";

// True while the per-tunnel WireGuard service is starting or running.
bool IsWireGuardTunnelRunning(native::ServiceControl *services);

// When the kill switch's block stands. While the user wants a tunnel and the
// switch is on, the block stays from its first arming until the user's own
// stop, the switch turned off or the service's stop; the stops inside a
// connect, a switch or a reconnect leave it standing, so no traffic slips out
// between two tunnels. Nothing is blocked while no tunnel is wanted.
class KillSwitchLifecycle {
 public:
  KillSwitchLifecycle(ServiceEngines engines, std::shared_ptr<native::ServiceControl> services);

  // The kill-switch command: stored, and armed at once only for a wanted tunnel.
  void SetEnabled(bool enabled);
  // A start command begins: from now on the user wants a tunnel.
  void StartBegins();
  // A successful start arms; a failed one leaves the block as it stands, for
  // the next candidate or the disconnect that follows.
  void StartEnded(bool succeeded);
  // The user's own stop (or quit): the tunnel is no longer wanted.
  void UserStop();
  // Rebuilds the filters for the interfaces present now, only while a tunnel is
  // wanted and starting or running.
  void NetworkChanged();
  void ServiceStopping();

  bool TunnelWanted();

 private:
  bool AnyTunnelRunning();

  ServiceEngines engines_;
  std::shared_ptr<native::ServiceControl> services_;
  // Held across each decision and the arm or disarm it leads to, so a
  // network change cannot arm again behind the user's stop.
  std::mutex mutex_;
  bool wanted_ = false;
  bool starting_ = false;
  bool stopped_ = false;
};

}  // namespace corvane::service
