#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/error_text.h"
#include "native/native_handle.h"

namespace corvane::native {

// What a child's exit reads as: its exit status, the code it was terminated
// with, or for a death by signal N the crash form 0xC0000000 | N.
using ExitCode = std::uint32_t;
inline constexpr ExitCode kStillActive = 259;

// A process id as the system numbers it.
using ProcessId = std::uint32_t;

// This process's own id.
ProcessId CurrentProcessId();

// The job a child runs in, which kills its processes when closed: destroying it ends every
// process of the job. A job object on Windows; here the child's process group.
class ProcessJob {
 public:
  explicit ProcessJob(NativeHandle job) : job_(job) {}
  ~ProcessJob();
  ProcessJob(const ProcessJob &) = delete;
  ProcessJob &operator=(const ProcessJob &) = delete;
  NativeHandle Native() const { return job_; }

 private:
  NativeHandle job_;
};

// A started child. Its handle reaps it; a child still running when the handle
// is destroyed is ended first, since nothing could reap it afterwards.
class ChildProcess {
 public:
  // The process handle (Windows) is owned from here on; here children are known by id alone.
  explicit ChildProcess(ProcessId pid, NativeHandle handle = kNoHandle)
      : pid_(pid), handle_(handle) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  ProcessId Pid() const { return pid_; }
  // True when the child has ended within the limit (0: just look).
  bool WaitForExit(std::uint32_t millis);
  // The exit code once ended, else kStillActive.
  ExitCode GetExitCode();
  // Ends the child; its exit code then reads as `code`.
  bool Terminate(ExitCode code);

 private:
  bool Reap(bool block);

  ProcessId pid_;
  NativeHandle handle_;
  bool reaped_ = false;
  ExitCode exitCode_ = kStillActive;
  std::optional<ExitCode> terminatedWith_;
};

struct ChildProcessOptions {
  // The program's path first; passed as they are, never through a shell.
  std::vector<std::string> arguments;
  std::string workingFolder;
  // Standard output and standard error of the child; none when kNoHandle.
  NativeHandle output = kNoHandle;
  // Standard input of the child; empty when none is given.
  NativeHandle input = kNoHandle;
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
