#include "native/service_host.h"

#include <windows.h>
// After windows.h.
#include "native/win32/service_macros.h"

#include <mutex>
#include <thread>

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// One service per process, as the service manager starts it.
struct HostState {
  std::mutex mutex;
  std::string serviceName;
  std::wstring wideName;
  const std::function<void()> *serviceMain = nullptr;
  ServiceControlHandler handler;
  bool running = false;
  // Started by hand: controls come from the console.
  bool console = false;
  // A console stop that came before the handler; handed over once it is
  // there, from a thread of its own as the system would.
  bool stopPending = false;
  std::thread lateStop;
};

HostState &Host() {
  static HostState state;
  return state;
}

void Deliver(std::uint32_t control) {
  ServiceControlHandler handler;
  {
    std::lock_guard lock(Host().mutex);
    if (!Host().handler) {
      Host().stopPending = true;
      return;
    }
    handler = Host().handler;
  }
  handler(control);
}

// Stop and shutdown both end the service; interrogate is answered by the
// service manager from the last status; nothing else is taken.
DWORD WINAPI ControlHandler(DWORD control, DWORD, void *, void *) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Deliver(kServiceControlStop);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

BOOL WINAPI ConsoleHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Deliver(kServiceControlStop);
      return TRUE;
    default:
      return FALSE;
  }
}

void WINAPI ServiceMainThunk(DWORD, LPWSTR *) {
  const std::function<void()> *serviceMain = nullptr;
  {
    std::lock_guard lock(Host().mutex);
    serviceMain = Host().serviceMain;
  }
  if (serviceMain != nullptr) (*serviceMain)();
}

class ManagerStatusHandle final : public ServiceStatusHandle {
 public:
  explicit ManagerStatusHandle(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}

  bool SetServiceStatus(const ServiceStatus &status) override {
    SERVICE_STATUS reported{};
    reported.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    reported.dwCurrentState = static_cast<DWORD>(status.state);
    reported.dwControlsAccepted = status.controlsAccepted;
    reported.dwWin32ExitCode = status.exitCode;
    reported.dwWaitHint = status.waitHintMillis;
    std::lock_guard lock(mutex_);
    return ::SetServiceStatus(handle_, &reported) != 0;
  }

 private:
  std::mutex mutex_;
  SERVICE_STATUS_HANDLE handle_;
};

// A service started by hand reports to nobody.
class ConsoleStatusHandle final : public ServiceStatusHandle {
 public:
  bool SetServiceStatus(const ServiceStatus &) override { return true; }
};

void EndHost() {
  std::thread lateStop;
  {
    std::lock_guard lock(Host().mutex);
    lateStop = std::move(Host().lateStop);
  }
  if (lateStop.joinable()) lateStop.join();
  std::lock_guard lock(Host().mutex);
  Host().running = false;
  Host().console = false;
  Host().handler = nullptr;
  Host().serviceMain = nullptr;
}

}  // namespace

bool RunServiceDispatcher(const std::string &serviceName,
                          const std::function<void()> &serviceMain) {
  {
    std::lock_guard lock(Host().mutex);
    if (Host().running) return false;
    Host().running = true;
    Host().console = false;
    Host().stopPending = false;
    Host().handler = nullptr;
    Host().serviceName = serviceName;
    Host().wideName = win32::Widen(serviceName);
    Host().serviceMain = &serviceMain;
  }
  SERVICE_TABLE_ENTRYW table[] = {{Host().wideName.data(), ServiceMainThunk}, {nullptr, nullptr}};
  // Returns once the service has reported stopped.
  if (StartServiceCtrlDispatcherW(table)) {
    EndHost();
    return true;
  }
  if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    EndHost();
    return false;
  }
  // Not started by the service manager: run in the console, Ctrl+C or the
  // console closing as the stop control.
  {
    std::lock_guard lock(Host().mutex);
    Host().console = true;
  }
  if (!SetConsoleCtrlHandler(ConsoleHandler, TRUE)) {
    EndHost();
    return false;
  }
  serviceMain();
  SetConsoleCtrlHandler(ConsoleHandler, FALSE);
  EndHost();
  return true;
}

std::unique_ptr<ServiceStatusHandle> RegisterServiceCtrlHandler(const std::string &serviceName,
                                                                ServiceControlHandler handler,
                                                                const Environment &) {
  std::unique_lock lock(Host().mutex);
  if (!Host().running || Host().serviceName != serviceName) return nullptr;
  Host().handler = std::move(handler);
  if (Host().console) {
    if (Host().stopPending && !Host().lateStop.joinable()) {
      Host().stopPending = false;
      Host().lateStop =
          std::thread([installed = Host().handler] { installed(kServiceControlStop); });
    }
    return std::make_unique<ConsoleStatusHandle>();
  }
  SERVICE_STATUS_HANDLE status =
      RegisterServiceCtrlHandlerExW(Host().wideName.c_str(), ControlHandler, nullptr);
  if (status == nullptr) {
    Host().handler = nullptr;
    return nullptr;
  }
  return std::make_unique<ManagerStatusHandle>(status);
}

}  // namespace corvane::native
