#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/manager_pipe/manager_frame.h"
#include "native/service_control.h"
#include "service/engines/service_engines.h"
#include "service/kill_switch_lifecycle.h"

namespace corvane::service {

struct ManagerReply {
  manager_pipe::ManagerReplyStatus status = manager_pipe::ManagerReplyStatus::Ok;
  std::string text;
};

// Carries out one manager command against the engines, in the fixed order that
// keeps at most one tunnel engine live.
class ManagerDispatcher {
 public:
  // Without a lifecycle of its own the dispatcher keeps one; the service
  // shares its with the network-change worker and the stop sequence.
  ManagerDispatcher(ServiceEngines engines, std::shared_ptr<native::ServiceControl> services,
                    std::shared_ptr<KillSwitchLifecycle> killSwitch = nullptr);

  // Everything but ping and the status commands runs under the service-wide
  // operation mutex, unknown command numbers included.
  static bool IsSerialised(std::uint32_t command);

  std::mutex &OperationMutex() { return operationMutex_; }

  // Callers hold OperationMutex() for serialised commands until the reply is out.
  ManagerReply Execute(std::uint32_t command, const std::string &payload);

 private:
  ManagerReply WireGuardStatus();
  // Empty: the user's stop, which lifts the kill switch first. The internal
  // payload leaves it standing. Anything else is refused.
  bool AcceptStop(const std::string &payload);

  ServiceEngines engines_;
  std::shared_ptr<native::ServiceControl> services_;
  std::shared_ptr<KillSwitchLifecycle> killSwitch_;
  std::mutex operationMutex_;
};

}  // namespace corvane::service
