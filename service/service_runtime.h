#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "native/event.h"
#include "native/network_interfaces.h"
#include "native/service_control.h"
#include "native/service_host.h"
#include "native/wintun.h"

namespace corvane::service {

// Process-wide state of the manager service.
class ServiceRuntime {
 public:
  // Set by the stop control; ends the accept loop and aborts waiting transfers.
  native::Event stopEvent;
  // Signalled while no pipe connection is being served.
  native::Event idleEvent{true};
  // Tick of the last network change acted on.
  std::atomic<std::uint64_t> lastChangeTick{0};

  native::ServiceStatus serviceStatus;
  std::unique_ptr<native::ServiceStatusHandle> statusHandle;
  // The loaded Wintun library and the service's own adapter, held open so the
  // adapter stays present while the service runs.
  std::unique_ptr<native::WintunLibrary> wintunModule;
  std::unique_ptr<native::WintunAdapter> wintunAdapter;
  std::unique_ptr<native::InterfaceChangeSubscription> changeNotification;

  void RequestStop() {
    stopEvent.Set();
    std::lock_guard lock(clientsMutex_);
    clientsChanged_.notify_all();
  }

  std::uint32_t ActiveClientCount() const { return activeClients_.load(); }

  // Counts a connection in; the first one clears the idle event. Count and
  // event change together so a quick end and start cannot leave them apart.
  void ClientStarted() {
    std::lock_guard lock(clientsMutex_);
    if (activeClients_.fetch_add(1) == 0) idleEvent.Reset();
  }

  void ClientFinished() {
    std::lock_guard lock(clientsMutex_);
    if (activeClients_.fetch_sub(1) == 1) idleEvent.Set();
    clientsChanged_.notify_all();
  }

  // Waits until fewer than limit connections are served; false when stopping.
  bool WaitForClientSlot(std::uint32_t limit) {
    std::unique_lock lock(clientsMutex_);
    clientsChanged_.wait(lock, [&] { return stopEvent.IsSet() || activeClients_.load() < limit; });
    return !stopEvent.IsSet();
  }

 private:
  std::atomic<std::uint32_t> activeClients_{0};
  std::mutex clientsMutex_;
  std::condition_variable clientsChanged_;
};

}  // namespace corvane::service
