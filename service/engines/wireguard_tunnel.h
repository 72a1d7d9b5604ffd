#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/clock.h"
#include "native/environment.h"
#include "native/service_control.h"
#include "service/engines/tunnel_network.h"
#include "service/engines/wireguard_engine.h"

namespace corvane::service {

inline constexpr char kWireGuardTunnelName[] = "CorvaneVPN";
inline constexpr char kWireGuardServiceDisplayName[] = "CorvaneVPN WireGuard Tunnel";
inline constexpr std::uint64_t kWireGuardConfigLimitBytes = 0x20000;
inline constexpr std::uint32_t kServiceWaitMillis = 12000;
inline constexpr std::uint64_t kServicePollMillis = 200;

bool ValidateWireGuardRequest(const std::string &configuration, std::string &error);

// Stores the text as <program data>/CorvaneVPN/WireGuard/CorvaneVPN.conf.
bool WriteProtectedWireGuardConfig(const std::string &configuration,
                                   const native::Environment &environment, std::string &configPath,
                                   std::string &error);

// The per-tunnel service's command line as text.
std::string BuildWireGuardServiceCommandLine(const std::string &servicePath,
                                             const std::string &configPath);

// Polls every 200 ms until the service reports the state; false at the
// time-out or when its status cannot be read (error then holds the reason).
bool WaitForServiceState(native::ServiceControl &services, const std::string &name,
                         native::ServiceState wanted, std::uint32_t timeoutMillis,
                         native::Clock &clock, native::ErrorCode &error);
// Stops the service and waits up to 12 s for it to be stopped.
bool StopServiceAndWait(native::ServiceControl &services, const std::string &name,
                        native::Clock &clock, native::ErrorCode &error);

struct WireGuardTunnelDependencies {
  std::shared_ptr<native::ServiceControl> services;
  std::shared_ptr<TunnelNetwork> network;
  native::Clock *clock = &native::DefaultClock();
  const native::Environment *environment = &native::ProcessEnvironment();
  // The program the per-tunnel service runs: this one.
  std::string servicePath;
};

// The WireGuard tunnel as the manager runs it: through its own per-tunnel
// service, which is this program in host mode.
class WireGuardTunnelEngine final : public WireGuardEngine {
 public:
  explicit WireGuardTunnelEngine(WireGuardTunnelDependencies dependencies)
      : dependencies_(std::move(dependencies)) {}

  bool Start(const std::string &configuration, std::string &error) override;
  bool Stop(std::string &error) override;

 private:
  WireGuardTunnelDependencies dependencies_;
};

// Stops the per-tunnel service (removing the pinned route first when a
// network is given); true when it is stopped or was never created.
bool StopWireGuardTunnelService(native::ServiceControl &services, TunnelNetwork *network,
                                native::Clock &clock, std::string &error);

}  // namespace corvane::service
