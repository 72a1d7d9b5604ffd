#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "native/temporary_folder.h"

namespace corvane::service::testing {

// The real CorvaneVPNService running as the manager service in a private
// root: its own program-files, program-data and pipe folders, the binary
// copied into <program files>/CorvaneVPN/Service like an installed one.
// Destroyed, it stops the service (killing it after 10 s), reaps it, and ends
// whatever else still runs from the root.
class ServiceProcess {
 public:
  ServiceProcess();
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  // An environment entry ("NAME=value") the service gets besides this
  // process's own, taking its place; set before Start.
  void AddEnvironment(std::string entry) { extraEnvironment_.push_back(std::move(entry)); }

  // Registers a program as the pipe's client (by default the running one).
  bool Register(const std::string &executable);

  // The service's diagnostic output (standard error) goes to this file; set
  // before Start.
  void SendErrorOutputTo(std::string file) { errorOutput_ = std::move(file); }

  // Runs the service inside that network namespace (made by the test).
  void UseNetworkNamespace(const std::string &name) { networkNamespace_ = name; }
  // With a namespace: the service also sees the cgroup hierarchy (at
  // /sys/fs/cgroup), which `ip netns exec` leaves out of its own /sys.
  void ShowCgroupHierarchy() { showCgroups_ = true; }

  // Starts the service and waits (up to 10 s) until its pipe answers. The service is killed
  // when the thread that started it ends, so start it from the test's own thread.
  bool Start();

  void Signal(int signal) const;
  // The exit status once the process has ended within the limit; -1 otherwise.
  int WaitForExit(std::chrono::milliseconds limit);
  // SIGTERM, then the exit code (-1 when it did not end in 10 s).
  int Stop();
  bool Running() const { return pid_ > 0; }
  // The started process, until it is reaped; -1 otherwise.
  pid_t Pid() const { return pid_; }

  const std::string &PipePath() const { return pipePath_; }
  const std::string &PipeFolder() const { return pipeFolder_; }
  const std::string &ServiceFolder() const { return serviceFolder_; }
  const std::string &Root() const { return root_.Path(); }
  const std::string &Binary() const { return binary_; }
  // Environment entries ("NAME=value") that point a process at this root.
  std::vector<std::string> Environment() const;

 private:
  native::TemporaryFolder root_{"corvane-service"};
  std::string serviceFolder_;
  std::string pipeFolder_;
  std::string pipePath_;
  std::string binary_;
  std::vector<std::string> extraEnvironment_;
  std::string networkNamespace_;
  bool showCgroups_ = false;
  std::string errorOutput_;
  pid_t pid_ = -1;
};

// Path of the service binary this build produced.
std::string BuiltServiceBinary();

// Path of the pipe attacker this build produced (an unregistered program).
std::string PipeAttackerBinary();

}  // namespace corvane::service::testing
