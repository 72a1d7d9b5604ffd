/*
 * Runs a service's main function on the calling thread while a second thread turns SIGTERM and
 * SIGINT into stop requests for the handler the service registers. The two sides meet in one
 * process-wide state guarded by its mutex, and a handler can be registered only while a dispatcher
 * is running under the same name. Registration hands back a status handle, which writes what the
 * service reports into its record on disk.
 */
#include "native/service_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "native/event.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/posix/service_record.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

struct HostState {
  std::mutex mutex;
  std::string serviceName;
  ServiceControlHandler handler;
  bool running = false;
  // A stop that arrived before the service installed its handler; handed
  // over once it does, so an early SIGTERM is never lost.
  bool stopPending = false;
  // Points at a local of RunServiceDispatcher, so it is set only during a run and cleared under
  // the mutex before that run returns.
  Event *handlerInstalled = nullptr;
};

HostState &Host() {
  static HostState state;
  return state;
}

class RecordStatusHandle final : public ServiceStatusHandle {
 public:
  RecordStatusHandle(std::string records, std::string name)
      : records_(std::move(records)), name_(std::move(name)) {}

  bool SetServiceStatus(const ServiceStatus &status) override {
    std::lock_guard lock(mutex_);
    detail::StoredStatus stored;
    stored.status = status;
    stored.status.processId =
        status.state == ServiceState::Stopped ? 0 : static_cast<std::uint32_t>(::getpid());
    stored.processStartTime = detail::ProcessStartTime(::getpid()).value_or(0);
    // Only into a record of the service manager's own that holds a
    // configuration: a program started by hand has none to report to.
    FolderHandle record;
    std::error_code error;
    if (!detail::OpenServiceRecord(records_, name_, false, record, error)) return true;
    struct stat config {};
    // A symbolic link named config is not followed, so it does not count as a configuration.
    if (::fstatat(FolderFd(record), "config", &config, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(config.st_mode)) {
      return true;
    }
    return detail::WriteServiceStatus(record, stored);
  }

 private:
  std::mutex mutex_;
  std::string records_;
  std::string name_;
};

}  // namespace

bool RunServiceDispatcher(const std::string &serviceName,
                          const std::function<void()> &serviceMain) {
  sigset_t controls;
  sigemptyset(&controls);
  sigaddset(&controls, SIGTERM);
  sigaddset(&controls, SIGINT);
  sigset_t previous;
  // Both signals are blocked before the dispatcher thread exists because new threads inherit the
  // mask. A thread that left them unblocked could take the default action and end the process, and
  // the signalfd would see nothing.
  if (::pthread_sigmask(SIG_BLOCK, &controls, &previous) != 0) return false;
  UniqueFd signals(::signalfd(-1, &controls, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  Event finished;
  Event handlerInstalled;
  {
    std::lock_guard lock(Host().mutex);
    if (Host().running) return false;
    Host().running = true;
    Host().serviceName = serviceName;
    Host().handler = nullptr;
    Host().stopPending = false;
    Host().handlerInstalled = &handlerInstalled;
  }

  std::thread dispatcher([&] {
    pollfd fds[3] = {{signals.Get(), POLLIN, 0},
                     {static_cast<int>(finished.WaitHandle()), POLLIN, 0},
                     {static_cast<int>(handlerInstalled.WaitHandle()), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) return;
      bool stop = false;
      // The descriptor is non-blocking, so the read loop ends once it is drained; SIGTERM and
      // SIGINT arriving together make one stop.
      signalfd_siginfo info{};
      while (::read(signals.Get(), &info, sizeof info) == sizeof info) stop = true;
      // The reset comes before the handler is read under the mutex: an installation after the
      // reset sets the event again and wakes the next poll, so none is missed.
      if ((fds[2].revents & POLLIN) != 0) handlerInstalled.Reset();
      ServiceControlHandler handler;
      {
        std::lock_guard lock(Host().mutex);
        if (stop) Host().stopPending = true;
        if (Host().handler && Host().stopPending) {
          Host().stopPending = false;
          handler = Host().handler;
        }
      }
      // Runs on the dispatcher thread with the mutex released, so a handler may use the shared
      // state without deadlock. The join below waits for it to return.
      if (handler) handler(kServiceControlStop);
    }
  });

  serviceMain();

  // The join must finish before the locals that the thread captured by reference go away.
  finished.Set();
  dispatcher.join();
  {
    std::lock_guard lock(Host().mutex);
    Host().running = false;
    Host().handler = nullptr;
    Host().handlerInstalled = nullptr;
  }
  return true;
}

std::unique_ptr<ServiceStatusHandle> RegisterServiceCtrlHandler(const std::string &serviceName,
                                                                ServiceControlHandler handler,
                                                                const Environment &environment) {
  std::lock_guard lock(Host().mutex);
  if (!Host().running || Host().serviceName != serviceName) return nullptr;
  Host().handler = std::move(handler);
  if (Host().handlerInstalled != nullptr) Host().handlerInstalled->Set();
  return std::make_unique<RecordStatusHandle>(ServiceRecordFolder("", environment), serviceName);
}

}  // namespace corvane::native
