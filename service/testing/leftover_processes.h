#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::service::testing {

// This user's processes whose program lies under `folder`: what a test's private root still
// runs (the service, the tunnel hosts it detached, their engine programs).
std::vector<pid_t> ProcessesRunningFrom(const std::string &folder);

// This process's children, running or ended and not yet reaped.
std::vector<pid_t> ChildProcesses();

// Ends what still runs from `folder`: SIGTERM, up to `grace` for them to go, then SIGKILL by
// pid; reaps those that are this process's children. True when nothing was left running.
bool EndProcessesRunningFrom(const std::string &folder, std::chrono::milliseconds grace);

}  // namespace corvane::service::testing
