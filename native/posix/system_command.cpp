/*
 * Finds programs in a fixed list of system folders and runs them with a time limit, collecting
 * their output through a pipe. Optional input is written to a memory file before the child starts.
 * The result separates a program that never started from one that was ended late: the latter has
 * started set, but its exit code stays -1.
 */
#include "native/posix/system_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>

#include "native/child_process.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {

std::string FindSystemProgram(const std::string &name) {
  // A slash would let the name lead out of the listed folders, so only bare names are looked up.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const char *folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = CombinePath(folder, name);
    if (GetPathKind(path) == PathKind::File && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

CommandResult RunSystemCommand(const std::vector<std::string> &arguments, unsigned limitMillis,
                               const std::string &input) {
  CommandResult result;
  int ends[2];
  if (arguments.empty() || ::pipe2(ends, O_CLOEXEC) != 0) return result;
  UniqueFd reader(ends[0]), writer(ends[1]);
  ChildProcessOptions options;
  options.arguments = arguments;
  options.output = writer.Get();
  // A file in memory rather than a pipe: the child reads it at its own pace
  // and nothing here waits on its reading.
  UniqueFd inputFile;
  if (!input.empty()) {
    inputFile.Reset(::memfd_create("corvane-input", MFD_CLOEXEC));
    std::size_t written = 0;
    while (inputFile && written < input.size()) {
      const ssize_t put = ::write(inputFile.Get(), input.data() + written, input.size() - written);
      if (put <= 0) return result;
      written += static_cast<std::size_t>(put);
    }
    // Writing left the offset at the end; without the rewind the child would see end of file at
    // once.
    if (!inputFile || ::lseek(inputFile.Get(), 0, SEEK_SET) != 0) return result;
    options.input = inputFile.Get();
  }
  ErrorCode error = 0;
  auto started = StartChildProcess(options, error);
  // This process must drop its own write end, or the read below would never report end of file
  // after the child exits.
  writer.Reset();
  if (!started) return result;
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
  char block[4096];
  bool late = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd fd{reader.Get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out again.
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = ::read(reader.Get(), block, sizeof block);
    if (got <= 0) break;
    // Output past about 1 MiB is still read but dropped, so a talkative child does not block on a
    // full pipe.
    if (result.output.size() < (1u << 20)) result.output.append(block, static_cast<size_t>(got));
  }
  // The output closes when the program ends, so only a late one waits here.
  if (late || !started->process->WaitForExit(1000)) {
    started->process->Terminate(1);
    started->process->WaitForExit(1000);
    return result;
  }
  result.exitCode = static_cast<int>(started->process->GetExitCode());
  return result;
}

}  // namespace corvane::native
