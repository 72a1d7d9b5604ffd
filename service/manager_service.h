/*
 * Declares the service object and the set of dependencies it is built from. The engines, system
 * interfaces and callbacks are handed in through one struct, so the whole lifecycle can run
 * against substitutes. The object must outlive ServiceMain and its callbacks, which hold a plain
 * pointer to it; only the network-change worker keeps its own references.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "native/clock.h"
#include "native/network_interfaces.h"
#include "native/service_control.h"
#include "native/service_host.h"
#include "native/wintun.h"
#include "service/engines/service_engines.h"
#include "service/kill_switch_lifecycle.h"
#include "service/manager_pipe_server.h"
#include "service/service_runtime.h"

namespace corvane::service {

inline constexpr char kManagerServiceName[] = "CorvaneVPNService";
inline constexpr char kWintunAdapterName[] = "CorvaneVPN OpenVPN";
inline constexpr char kWintunTunnelType[] = "CorvaneVPN";
inline constexpr char kWintunAdapterGuid[] = "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}";
inline constexpr std::uint32_t kStartPendingWaitHintMillis = 3000;
// Serves both as the wait hint sent with StopPending and as the default limit for connections to
// finish, so raising one raises the other.
inline constexpr std::uint32_t kStopWaitMillis = 35000;
inline constexpr std::uint64_t kNetworkChangeThrottleMillis = 3000;

struct ManagerServiceDependencies {
  ServiceEngines engines;
  std::shared_ptr<native::ServiceControl> services;
  std::shared_ptr<native::NetworkInterfaces> interfaces;
  native::Clock *clock = &native::DefaultClock();
  std::function<std::unique_ptr<native::WintunLibrary>(const std::string &folder)> loadWintun =
      [](const std::string &folder) { return native::LoadWintunLibrary(folder); };
  // May be left empty: the constructor then registers under kManagerServiceName.
  std::function<std::unique_ptr<native::ServiceStatusHandle>(native::ServiceControlHandler)>
      registerControlHandler;
  // Runs the network-change worker detached; false when it cannot start.
  std::function<bool(std::function<void()>)> startWorker;
  PipeServerOptions pipe;
  std::uint32_t idleWaitMillis = kStopWaitMillis;
};

// The manager service: status reports, its Wintun adapter, network-change
// handling, the pipe server and the orderly stop.
class ManagerService {
 public:
  explicit ManagerService(ManagerServiceDependencies dependencies);

  void ServiceMain();
  void ServiceControlHandler(std::uint32_t control);
  bool ProvisionWintunAdapter();
  void OnIpInterfaceChange(const native::NetworkInterface *row, native::InterfaceChangeType type);
  void NetworkChangeWorker();

  // Valid only if the runtime could be created; otherwise this dereferences a null pointer.
  ServiceRuntime &Runtime() { return *runtime_; }
  KillSwitchLifecycle &KillSwitch() { return *killSwitch_; }

 private:
  void ReportStatus(native::ServiceState state, std::uint32_t controls, std::uint32_t exitCode,
                    std::uint32_t waitHint);

  // Must stay declared before killSwitch_, whose initialiser reads it: members are initialised in
  // declaration order.
  ManagerServiceDependencies dependencies_;
  std::shared_ptr<KillSwitchLifecycle> killSwitch_;
  std::shared_ptr<ServiceRuntime> runtime_;
  // Meaningful only while runtime_ is null.
  native::ErrorCode creationError_ = 0;
  std::mutex statusMutex_;
};

// Dependencies of the real service process.
ManagerServiceDependencies DefaultManagerServiceDependencies();

}  // namespace corvane::service
