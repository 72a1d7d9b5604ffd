#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "native/environment.h"
#include "native/service_control.h"

namespace corvane::native {

inline constexpr std::uint32_t kServiceControlStop = 1;

using ServiceControlHandler = std::function<void(std::uint32_t control)>;

// Reports a running service's status to the service manager.
class ServiceStatusHandle {
 public:
  virtual ~ServiceStatusHandle() = default;
  virtual bool SetServiceStatus(const ServiceStatus &status) = 0;
};

// Runs the service in the foreground: serviceMain on the calling thread, and
// SIGTERM or SIGINT delivered to the registered control handler as the stop
// control. Returns when serviceMain returns; false when the host could not be
// set up. Call it before any other thread is started: SIGTERM and SIGINT stay
// blocked in the process from then on, so they only ever reach the host. A
// stop signalled before the handler is installed is delivered once it is.
bool RunServiceDispatcher(const std::string &serviceName, const std::function<void()> &serviceMain);

// Inside serviceMain: installs the control handler and returns the handle
// its status reports go through. The status reaches the service manager only
// for a registered service; an unregistered run in the foreground just
// keeps it. Null outside RunServiceDispatcher or for another name.
std::unique_ptr<ServiceStatusHandle> RegisterServiceCtrlHandler(
    const std::string &serviceName, ServiceControlHandler handler,
    const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
