/*
 * Answers service calls from a map of names to configuration and state, so code that drives a
 * ServiceControl can run without a real service manager. A call that would change something first
 * writes its verb and the service's name to the log, then checks whether the name is known, then
 * looks at the error the test has set for it, if there is one, and only then touches the map. The
 * two queries leave no log entry. Tests reach in through the public fields, to prepare services
 * and to read the outcome.
 */
#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "native/service_control.h"

namespace corvane::service::testing {

// A service manager held in memory: what a start or a stop leads to is set by
// the test, and every call is logged.
class FakeServiceControl final : public native::ServiceControl {
 public:
  struct Service {
    native::ServiceConfig config;
    native::ServiceState state = native::ServiceState::Stopped;
  };

  bool CreateService(const native::ServiceConfig &config, native::ErrorCode &error) override {
    calls.push_back("create " + config.name);
    if (services.count(config.name) != 0) return Fail(error, native::kServiceExists);
    if (createError != 0) return Fail(error, createError);
    services[config.name].config = config;
    return true;
  }
  bool ChangeServiceConfig(const native::ServiceConfig &config, native::ErrorCode &error) override {
    calls.push_back("change " + config.name);
    if (services.count(config.name) == 0) return Fail(error, native::kServiceDoesNotExist);
    if (changeError != 0) return Fail(error, changeError);
    // Only the configuration is replaced; a running service stays in its state.
    services[config.name].config = config;
    return true;
  }
  bool QueryServiceConfig(const std::string &name, native::ServiceConfig &config,
                          native::ErrorCode &error) override {
    if (services.count(name) == 0) return Fail(error, native::kServiceDoesNotExist);
    config = services[name].config;
    return true;
  }
  bool DeleteService(const std::string &name, native::ErrorCode &error) override {
    calls.push_back("delete " + name);
    // erase returns how many entries went, 0 for an unknown name. The state does not matter: a
    // running service goes too.
    if (services.erase(name) == 0) return Fail(error, native::kServiceDoesNotExist);
    return true;
  }
  bool StartService(const std::string &name, native::ErrorCode &error) override {
    calls.push_back("start " + name);
    // Has to come before services[name], which would add an unknown name as a stopped service.
    if (services.count(name) == 0) return Fail(error, native::kServiceDoesNotExist);
    if (startError != 0) return Fail(error, startError);
    auto &service = services[name];
    if (service.state != native::ServiceState::Stopped)
      return Fail(error, native::kServiceAlreadyRunning);
    service.state = stateAfterStart;
    return true;
  }
  bool StopService(const std::string &name, native::ErrorCode &error) override {
    calls.push_back("stop " + name);
    if (services.count(name) == 0) return Fail(error, native::kServiceDoesNotExist);
    if (stopError != 0) return Fail(error, stopError);
    auto &service = services[name];
    if (service.state == native::ServiceState::Stopped)
      return Fail(error, native::kServiceNotActive);
    service.state = stateAfterStop;
    return true;
  }
  bool QueryServiceStatus(const std::string &name, native::ServiceStatus &status,
                          native::ErrorCode &error) override {
    if (services.count(name) == 0) return Fail(error, native::kServiceDoesNotExist);
    if (queryError != 0) return Fail(error, queryError);
    status.state = services[name].state;
    return true;
  }

  std::map<std::string, Service> services;
  std::vector<std::string> calls;
  native::ServiceState stateAfterStart = native::ServiceState::Running;
  native::ServiceState stateAfterStop = native::ServiceState::Stopped;
  // Zero means no failure. Another value fails the matching call each time until the test sets it
  // back, and leaves the services as they were.
  native::ErrorCode createError = 0;
  native::ErrorCode changeError = 0;
  native::ErrorCode startError = 0;
  native::ErrorCode stopError = 0;
  // Makes QueryServiceStatus fail; QueryServiceConfig does not look at it.
  native::ErrorCode queryError = 0;

 private:
  static bool Fail(native::ErrorCode &error, native::ErrorCode code) {
    error = code;
    return false;
  }
};

}  // namespace corvane::service::testing
