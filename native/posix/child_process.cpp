#include "native/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

// Every child is forked on this one thread, which lives as long as the
// process: a child asks to be killed when the thread that forked it ends, so
// a service that dies takes its engines with it, as closing a job would.
class Launcher {
 public:
  static pid_t Fork(const std::function<pid_t()> &fork) {
    static Launcher *launcher = new Launcher();  // never destroyed: outlives every caller
    return launcher->Run(fork);
  }

 private:
  Launcher() {
    std::thread([this] {
      // Stop signals belong to the thread that waits for them; this one may
      // start before they are blocked (a child run at start-up), and would
      // then take a SIGTERM with its default action. Each child sets its
      // own mask.
      sigset_t stops;
      sigemptyset(&stops);
      for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        sigaddset(&stops, signal);
      }
      ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
      std::unique_lock lock(mutex_);
      for (;;) {
        changed_.wait(lock, [&] { return task_ != nullptr; });
        result_ = (*task_)();
        task_ = nullptr;
        changed_.notify_all();
      }
    }).detach();
  }

  pid_t Run(const std::function<pid_t()> &fork) {
    std::lock_guard serial(serial_);
    std::unique_lock lock(mutex_);
    task_ = &fork;
    changed_.notify_all();
    changed_.wait(lock, [&] { return task_ == nullptr; });
    return result_;
  }

  std::mutex serial_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<pid_t()> *task_ = nullptr;
  pid_t result_ = -1;
};

ExitCode FromWaitStatus(int status) {
  if (WIFEXITED(status)) return static_cast<ExitCode>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 0xC0000000u | static_cast<ExitCode>(WTERMSIG(status));
  return 1;
}

}  // namespace

ProcessJob::~ProcessJob() {
  if (job_ > 0) ::kill(-static_cast<pid_t>(job_), SIGKILL);
}

ChildProcess::~ChildProcess() {
  if (reaped_ || pid_ == 0) return;
  if (Reap(false)) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  Reap(true);
}

bool ChildProcess::Reap(bool block) {
  if (reaped_) return true;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(static_cast<pid_t>(pid_), &status, block ? 0 : WNOHANG);
    if (got == static_cast<pid_t>(pid_)) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Reaped elsewhere or not ours: treat as ended.
      reaped_ = true;
      exitCode_ = terminatedWith_.value_or(1);
      return true;
    }
    return false;
  }
  reaped_ = true;
  exitCode_ = terminatedWith_.value_or(FromWaitStatus(status));
  return true;
}

bool ChildProcess::WaitForExit(std::uint32_t millis) {
  if (Reap(false)) return true;
  // pidfd would avoid polling, but short steps keep this simple and bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Reap(false)) return true;
  }
  return false;
}

ExitCode ChildProcess::GetExitCode() {
  return Reap(false) ? exitCode_ : kStillActive;
}

bool ChildProcess::Terminate(ExitCode code) {
  if (Reap(false)) return false;
  terminatedWith_ = code;
  return ::kill(static_cast<pid_t>(pid_), SIGKILL) == 0;
}

std::optional<StartedChild> StartChildProcess(const ChildProcessOptions &options,
                                              ErrorCode &error) {
  if (options.arguments.empty()) {
    error = EINVAL;
    return std::nullopt;
  }
  std::vector<std::string> words = options.arguments;
  std::vector<char *> argv;
  for (auto &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string folder = options.workingFolder;

  // The child reports a failed exec through this pipe; a clean exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = LastErrorCode();
    return std::nullopt;
  }
  UniqueFd reader(report[0]), writer(report[1]);
  const int output = static_cast<int>(options.output);
  const int input = static_cast<int>(options.input);

  const pid_t parent = ::getpid();
  int forkError = 0;
  const pid_t pid = Launcher::Fork([&]() -> pid_t {
    const pid_t child = ::fork();
    if (child != 0) {
      forkError = errno;
      return child;
    }
    // Only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    // The service blocks its stop signals; its engines must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (input >= 0) {
      ::dup2(input, 0);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
    }
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    const int keep = writer.Get();
    // Close everything above the standard streams except the report pipe
    // (close-on-exec itself).
    if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0);
    ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      const int code = errno;
      [[maybe_unused]] auto sent = ::write(keep, &code, sizeof code);
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    const int code = errno;
    [[maybe_unused]] auto sent = ::write(keep, &code, sizeof code);
    ::_exit(127);
  });
  if (pid < 0) {
    error = static_cast<ErrorCode>(forkError);
    return std::nullopt;
  }
  // Set the group from this side too, so it exists before anyone signals it.
  ::setpgid(pid, pid);
  writer.Reset();
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(reader.Get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  StartedChild started{std::make_unique<ChildProcess>(static_cast<ProcessId>(pid)),
                       std::make_unique<ProcessJob>(pid)};
  if (got == sizeof childError) {
    started.process->WaitForExit(1000);
    error = static_cast<ErrorCode>(childError);
    return std::nullopt;
  }
  return started;
}

ProcessId CurrentProcessId() {
  return static_cast<ProcessId>(::getpid());
}

}  // namespace corvane::native
