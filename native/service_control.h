#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "native/environment.h"
#include "native/error_text.h"

namespace corvane::native {

// Service states with the values the Windows service controller uses.
enum class ServiceState : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

inline constexpr std::uint32_t kServiceAcceptStop = 0x1;

enum class ServiceStartType { Automatic, Demand, Disabled };

struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string description;
  std::string binaryPath;
  std::vector<std::string> arguments;
  ServiceStartType startType = ServiceStartType::Demand;
  // Delays before restarting after a crash; empty for none.
  std::vector<std::uint32_t> restartDelaysMillis;
};

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t exitCode = 0;
  std::uint32_t waitHintMillis = 0;
  std::uint32_t processId = 0;
};

// The service manager's errors, as the platform numbers them: Win32's on
// Windows, errno values (ENOENT, EEXIST, EALREADY, ENOTCONN, EACCES) on Linux.
extern const ErrorCode kServiceDoesNotExist;         // 1060: no service of that name
extern const ErrorCode kServiceExists;               // 1073: registered twice
extern const ErrorCode kServiceAlreadyRunning;       // 1056: a start of a running service
extern const ErrorCode kServiceNotActive;            // 1062: a stop of one not running
extern const ErrorCode kServiceCannotAcceptControl;  // 1061: a stop it does not take now

// The service manager: registered services, their start and stop, and the
// state each one reports, failing with the errors above.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  virtual bool CreateService(const ServiceConfig &config, ErrorCode &error) = 0;
  virtual bool ChangeServiceConfig(const ServiceConfig &config, ErrorCode &error) = 0;
  virtual bool QueryServiceConfig(const std::string &name, ServiceConfig &config,
                                  ErrorCode &error) = 0;
  // Removes the registration; a running service keeps running until it stops.
  virtual bool DeleteService(const std::string &name, ErrorCode &error) = 0;
  virtual bool StartService(const std::string &name, ErrorCode &error) = 0;
  // Sends the stop control; the service reports its own way to stopped.
  virtual bool StopService(const std::string &name, ErrorCode &error) = 0;
  virtual bool QueryServiceStatus(const std::string &name, ServiceStatus &status,
                                  ErrorCode &error) = 0;
};

}  // namespace corvane::native

namespace corvane::native {

// The service manager of this platform: each registered service is a
// protected folder under <program data>/corvane-services holding its
// configuration and the status it last reported. A start runs the service's
// command line as a detached process; a stop sends it SIGTERM, which its
// service host turns into the stop control.
std::unique_ptr<ServiceControl> CreateServiceControl(
    const Environment &environment = ProcessEnvironment());

// Where the service manager keeps a service's files.
std::string ServiceRecordFolder(const std::string &name,
                                const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
