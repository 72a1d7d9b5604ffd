#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/manager_pipe/manager_frame.h"
#include "native/service_control.h"
#include "service/engines/service_engines.h"

namespace corvane::service {

// The per-tunnel WireGuard service whose state the WireGuard status reports.
inline constexpr char kWireGuardTunnelServiceName[] = "WireGuardTunnel$CorvaneVPN";

struct ManagerReply {
  manager_pipe::ManagerReplyStatus status = manager_pipe::ManagerReplyStatus::Ok;
  std::string text;
};

// Carries out one manager command against the engines, in the fixed order that
// keeps at most one tunnel engine live.
class ManagerDispatcher {
 public:
  ManagerDispatcher(ServiceEngines engines, std::shared_ptr<native::ServiceControl> services);

  // Everything but ping and the status commands runs under the service-wide
  // operation mutex, unknown command numbers included.
  static bool IsSerialised(std::uint32_t command);

  std::mutex &OperationMutex() { return operationMutex_; }

  // Callers hold OperationMutex() for serialised commands until the reply is out.
  ManagerReply Execute(std::uint32_t command, const std::string &payload);

 private:
  ManagerReply WireGuardStatus();

  ServiceEngines engines_;
  std::shared_ptr<native::ServiceControl> services_;
  std::mutex operationMutex_;
};

}  // namespace corvane::service
