/*
 * Runs a real manager service as a child process inside a throwaway folder tree and stops it
 * again. The constructor lays out the tree and installs the binary; Start forks, execs it with an
 * environment pointing into that tree, and polls the pipe until a frame comes back. The state
 * shared by the methods is pid_: positive from the fork until a waitpid reaps the child, and -1
 * otherwise. Environment entries, the namespace and the error file are read once, in Start, so set
 * them before it.
 */
#include "service/testing/service_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/manager_pipe/manager_frame.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/posix/system_command.h"
#include "native/posix/unique_fd.h"
#include "service/client_authorization.h"
#include "service/testing/leftover_processes.h"

extern char **environ;

namespace corvane::service::testing {
namespace {

// True once the pipe greets, or refuses, a caller with a well-formed frame.
bool Answers(const std::string &path) {
  native::SystemPipeConnector connector;
  std::unique_ptr<native::PipeClientConnection> connection;
  native::ErrorCode error = 0;
  if (connector.Open(path, connection, error) != native::PipeOpenResult::Opened) return false;
  manager_pipe::ManagerFrameHeader::Bytes reply{};
  // Bytes that do not decode to a valid header count as no answer, so Start goes on polling.
  return connection->ReadExact(reply.data(), reply.size(), error) &&
         manager_pipe::ManagerFrameHeader::Decode(reply).IsValid();
}

}  // namespace

std::string BuiltServiceBinary() {
  return CORVANE_SERVICE_BINARY;
}

std::string PipeAttackerBinary() {
  return CORVANE_PIPE_ATTACKER;
}

ServiceProcess::ServiceProcess() {
  serviceFolder_ = root_.Child("ProgramFiles/CorvaneVPN/Service");
  pipeFolder_ = root_.Child("pipe");
  pipePath_ = native::CombinePath(pipeFolder_, native::kTunnelManagerPipeName);
  std::error_code error;
  native::EnsureFolderTree(serviceFolder_, error);
  native::EnsureFolderTree(root_.Child("ProgramData"), error);
  native::EnsureFolder(pipeFolder_, native::FolderAccess::Protected, error);
  binary_ = native::CombinePath(serviceFolder_, "CorvaneVPNService");
  // This overload throws on failure, so no object exists without its binary in place.
  std::filesystem::copy_file(BuiltServiceBinary(), binary_);
  Register(native::GetModuleFilePath());
}

ServiceProcess::~ServiceProcess() {
  // Stop also returns -1 when there is no process, so pid_ is tested first; here -1 can only mean
  // the 10 s ran out.
  if (pid_ > 0 && Stop() == -1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Tunnel hosts run detached and outlive the manager; nothing else of this root may either.
  EndProcessesRunningFrom(root_.Path(), std::chrono::seconds(5));
}

bool ServiceProcess::Register(const std::string &executable) {
  return RegisterAuthorizedClient(serviceFolder_, executable);
}

std::vector<std::string> ServiceProcess::Environment() const {
  return {"CORVANE_PROGRAM_FILES_DIR=" + root_.Child("ProgramFiles"),
          "CORVANE_PROGRAM_DATA_DIR=" + root_.Child("ProgramData"),
          "CORVANE_APP_DATA_DIR=" + root_.Child("AppData"), "CORVANE_PIPE_DIR=" + pipeFolder_};
}

bool ServiceProcess::Start() {
  std::vector<std::string> variables = Environment();
  variables.insert(variables.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=/y"
  // alone.
  const auto replaced = [&](const std::string &text) {
    const std::string name = text.substr(0, text.find('=') + 1);
    for (const auto &extra : extraEnvironment_) {
      if (extra.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Inherited CORVANE_ entries are dropped, so settings of the surrounding shell cannot lead the
    // service out of its private root.
    if (text.rfind("CORVANE_", 0) != 0 && !replaced(text)) variables.push_back(text);
  }
  // These pointers go into the strings of variables, which must not grow or change from here on.
  std::vector<char *> envp;
  for (auto &variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {binary_, "/manager-service"};
  // Entered here rather than by ip, so the cgroup hierarchy can be mounted
  // beside the namespace's own /sys.
  native::UniqueFd space;
  // Opened before the fork, so a missing namespace is an ordinary false with no child to reap.
  if (!networkNamespace_.empty() && showCgroups_) {
    space.Reset(::open(("/var/run/netns/" + networkNamespace_).c_str(), O_RDONLY | O_CLOEXEC));
    if (!space) return false;
  } else if (!networkNamespace_.empty()) {
    // ip execs the service in place, so the process stays the one started.
    words.insert(words.begin(),
                 {native::FindSystemProgram("ip"), "netns", "exec", networkNamespace_});
  }
  std::vector<char *> argv;
  for (auto &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The service dies with the test even when the test cannot stop it (a crash, a kill on
  // timeout); left behind it would hold the test runner's output pipe open. Only
  // async-signal-safe calls between fork and exec.
  const pid_t parent = ::getpid();
  const std::string errorOutput = errorOutput_;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A parent that died before prctl took effect sends no signal; the changed parent pid shows
    // that case.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // As ip netns exec does, then the hierarchy on the fresh /sys.
    if (space && (::setns(space.Get(), CLONE_NEWNET) != 0 || ::unshare(CLONE_NEWNS) != 0 ||
                  ::mount("none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
                  ::umount2("/sys", MNT_DETACH) != 0 ||
                  ::mount(networkNamespace_.c_str(), "/sys", "sysfs", 0, nullptr) != 0 ||
                  ::mount("cgroup2", "/sys/fs/cgroup", "cgroup2", 0, nullptr) != 0)) {
      ::_exit(126);
    }
    if (!errorOutput.empty()) {
      // The copy made by dup2 has no close-on-exec flag, so standard error survives the exec.
      const int fd = ::open(errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(pipePath_)) return true;
    // A child that ended early is reaped at once instead of using up the 10 s.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On a timeout the child still runs and pid_ stays set, so Stop or the destructor can end it.
  return false;
}

void ServiceProcess::Signal(int signal) const {
  // With pid_ at -1, kill would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Polls without blocking, and at least once even with a limit of zero. When the limit runs out
// pid_ is kept, so the caller can wait again.
int ServiceProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal is reported as a shell does: SIGKILL, signal 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int ServiceProcess::Stop() {
  Signal(SIGTERM);
  return WaitForExit(std::chrono::seconds(10));
}

}  // namespace corvane::service::testing
