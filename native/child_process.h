#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/error_text.h"

namespace corvane::native {

// What a child's exit reads as: its exit status, the code it was terminated
// with, or for a death by signal N the crash form 0xC0000000 | N.
using ExitCode = std::uint32_t;
inline constexpr ExitCode kStillActive = 259;

// The group a child runs in, standing in for a job object that kills its
// processes when closed: destroying it ends every process of the group.
class ProcessJob {
 public:
  explicit ProcessJob(pid_t group) : group_(group) {}
  ~ProcessJob();
  ProcessJob(const ProcessJob &) = delete;
  ProcessJob &operator=(const ProcessJob &) = delete;
  pid_t Group() const { return group_; }

 private:
  pid_t group_;
};

// A started child. Its handle reaps it; a child still running when the handle
// is destroyed is ended first, since nothing could reap it afterwards.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const { return pid_; }
  // True when the child has ended within the limit (0: just look).
  bool WaitForExit(std::uint32_t millis);
  // The exit code once ended, else kStillActive.
  ExitCode GetExitCode();
  // Ends the child; its exit code then reads as `code`.
  bool Terminate(ExitCode code);

 private:
  bool Reap(bool block);

  pid_t pid_;
  bool reaped_ = false;
  ExitCode exitCode_ = kStillActive;
  std::optional<ExitCode> terminatedWith_;
};

struct ChildProcessOptions {
  // The program's path first; passed as they are, never through a shell.
  std::vector<std::string> arguments;
  std::string workingFolder;
  // Standard output and standard error of the child.
  int outputFd = -1;
  // Standard input of the child; empty when none is given.
  int inputFd = -1;
};

struct StartedChild {
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<ProcessJob> job;
};

// Starts the program in a group of its own with the given output. Only the
// output descriptor is inherited. The child is also killed when this process
// ends, however it ends. On failure: nullopt with the error.
std::optional<StartedChild> StartChildProcess(const ChildProcessOptions &options, ErrorCode &error);

}  // namespace corvane::native
