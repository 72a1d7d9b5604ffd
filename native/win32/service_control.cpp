/*
 * Manages Windows services through the service control manager: installing, changing, querying,
 * starting, stopping and deleting them. Each operation opens its own handles, and ScHandle closes
 * them on return, so WindowsServiceControl keeps no state between calls. Creating and changing
 * share the steps that build the command line and apply the extra settings, while querying turns
 * the stored settings back into a ServiceConfig. A failed operation returns false and puts a
 * Windows error code in the error argument.
 */
#include "native/service_control.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "native/win32/service_macros.h"

#include <vector>

#include "native/win32/command_line.h"
#include "native/win32/wide_text.h"

namespace corvane::native {

// These are the system's own codes, so they can be compared directly with the error an operation
// returns.
const ErrorCode kServiceDoesNotExist = ERROR_SERVICE_DOES_NOT_EXIST;
const ErrorCode kServiceExists = ERROR_SERVICE_EXISTS;
const ErrorCode kServiceAlreadyRunning = ERROR_SERVICE_ALREADY_RUNNING;
const ErrorCode kServiceNotActive = ERROR_SERVICE_NOT_ACTIVE;
const ErrorCode kServiceCannotAcceptControl = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;

namespace {

// Owns one service manager or service handle, possibly null, and closes it once. With copying
// deleted there is no move either, so a function can return one only as a freshly built temporary,
// as Open does. Returning a named local would not compile.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle &) = delete;
  ScHandle &operator=(const ScHandle &) = delete;
  SC_HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

DWORD StartTypeOf(ServiceStartType type) {
  switch (type) {
    case ServiceStartType::Automatic:
      return SERVICE_AUTO_START;
    case ServiceStartType::Disabled:
      return SERVICE_DISABLED;
    case ServiceStartType::Demand:
      break;
  }
  // Demand start is also the answer for a value outside the enumeration.
  return SERVICE_DEMAND_START;
}

// The reverse of StartTypeOf, except that the boot and system start types of drivers have no
// counterpart and come back as Demand.
ServiceStartType StartTypeFrom(DWORD type) {
  if (type == SERVICE_AUTO_START) return ServiceStartType::Automatic;
  if (type == SERVICE_DISABLED) return ServiceStartType::Disabled;
  return ServiceStartType::Demand;
}

// Must run directly after the failed call, before another system call can replace the last error.
// It returns false so that callers can report and return in one statement. In a return statement
// it runs before the local ScHandles are destroyed, so closing them cannot disturb the code.
bool Fail(ErrorCode &error) {
  error = GetLastError();
  return false;
}

// The service's command line: the program and its words quoted as the
// service's own C runtime reads them back.
bool CommandLineFor(const ServiceConfig &config, std::wstring &line, ErrorCode &error) {
  // The program comes first because QueryServiceConfig takes the first word back as binaryPath and
  // the rest as arguments.
  std::vector<std::string> words{config.binaryPath};
  words.insert(words.end(), config.arguments.begin(), config.arguments.end());
  auto built = win32::CommandLineOf(words);
  // An empty name, an empty program path or words that cannot be built into a command line are all
  // refused before the service manager is contacted.
  if (config.name.empty() || config.binaryPath.empty() || !built) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  line = std::move(*built);
  return true;
}

// The description and the restarts after a crash, which CreateServiceW does not take.
bool ApplyExtras(SC_HANDLE service, const ServiceConfig &config, ErrorCode &error) {
  // The structure takes a pointer to writable text, so this string has to stay alive until the
  // call below returns.
  std::wstring description = win32::Widen(config.description);
  SERVICE_DESCRIPTIONW text{description.data()};
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text)) return Fail(error);
  std::vector<SC_ACTION> actions;
  // The order matters: the first failure uses the first delay, the second the next, and further
  // failures repeat the last one. Delays of 1000 and 5000 restart the service after one second,
  // then after five seconds each time.
  for (const std::uint32_t delay : config.restartDelaysMillis) {
    actions.push_back({SC_ACTION_RESTART, delay});
  }
  SERVICE_FAILURE_ACTIONSW failure{};
  // The period is in seconds: after a day without a failure the count starts again from the first
  // delay.
  failure.dwResetPeriod = actions.empty() ? 0 : 86400;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.empty() ? nullptr : actions.data();
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return Fail(error);
  }
  return true;
}

// Reads one optional setting whose size is not known beforehand. On success info points into
// buffer, as do the strings and arrays it refers to, so it is valid only until buffer is reused or
// destroyed. On false info is left as it was and no error code is passed on.
template <typename Info>
bool QueryConfig2(SC_HANDLE service, DWORD level, std::vector<BYTE> &buffer, Info *&info) {
  DWORD needed = 0;
  // This call is expected to fail; it is made for the size it puts in needed.
  QueryServiceConfig2W(service, level, nullptr, 0, &needed);
  if (needed == 0) return false;
  buffer.assign(needed, 0);
  if (!QueryServiceConfig2W(service, level, buffer.data(), needed, &needed)) return false;
  info = reinterpret_cast<Info *>(buffer.data());
  return true;
}

class WindowsServiceControl final : public ServiceControl {
 public:
  bool CreateService(const ServiceConfig &config, ErrorCode &error) override {
    std::wstring line;
    if (!CommandLineFor(config, line, error)) return false;
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return Fail(error);
    const std::wstring name = win32::Widen(config.name);
    const std::wstring display = win32::Widen(config.displayName);
    // The handle gets full access because ApplyExtras goes on to change the new service's
    // configuration through it.
    ScHandle service(::CreateServiceW(manager.Get(), name.c_str(), display.c_str(),
                                      SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      StartTypeOf(config.startType), SERVICE_ERROR_NORMAL,
                                      line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) return Fail(error);
    return ApplyExtras(service.Get(), config, error);
  }

  bool ChangeServiceConfig(const ServiceConfig &config, ErrorCode &error) override {
    std::wstring line;
    if (!CommandLineFor(config, line, error)) return false;
    ScHandle service = Open(config.name, SERVICE_CHANGE_CONFIG, error);
    if (!service) return false;
    const std::wstring display = win32::Widen(config.displayName);
    if (!::ChangeServiceConfigW(service.Get(), SERVICE_WIN32_OWN_PROCESS,
                                StartTypeOf(config.startType), SERVICE_ERROR_NORMAL, line.c_str(),
                                nullptr, nullptr, nullptr, nullptr, nullptr, display.c_str())) {
      return Fail(error);
    }
    return ApplyExtras(service.Get(), config, error);
  }

  // Everything is gathered in a local ServiceConfig and moved to the caller at the end, so a
  // failure leaves config untouched.
  bool QueryServiceConfig(const std::string &name, ServiceConfig &config,
                          ErrorCode &error) override {
    ScHandle service = Open(name, SERVICE_QUERY_CONFIG, error);
    if (!service) return false;
    std::vector<BYTE> buffer;
    QUERY_SERVICE_CONFIGW *info = nullptr;
    DWORD needed = 0;
    ::QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
    // The first call only measured the size. The buffer must outlive info, since the name and
    // command line pointers lead into it.
    buffer.assign(needed, 0);
    if (needed == 0 || !::QueryServiceConfigW(
                           service.Get(), reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data()),
                           needed, &needed)) {
      return Fail(error);
    }
    info = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
    ServiceConfig read;
    read.name = name;
    if (info->lpDisplayName != nullptr) read.displayName = win32::Narrow(info->lpDisplayName);
    read.startType = StartTypeFrom(info->dwStartType);
    int count = 0;
    // Splits the stored line back into words, undoing the quoting: "C:\My App\a.exe" --run x gives
    // the path without quotes as binaryPath, and --run and x as arguments.
    wchar_t **words = info->lpBinaryPathName != nullptr
                          ? CommandLineToArgvW(info->lpBinaryPathName, &count)
                          : nullptr;
    if (words == nullptr || count < 1) {
      if (words != nullptr) LocalFree(words);
      error = ERROR_INVALID_DATA;
      return false;
    }
    read.binaryPath = win32::Narrow(words[0]);
    for (int i = 1; i < count; ++i) read.arguments.push_back(win32::Narrow(words[i]));
    // The words and their pointers are a single block, so one LocalFree releases them all, and
    // only after they have been copied.
    LocalFree(words);

    std::vector<BYTE> extra;
    SERVICE_DESCRIPTIONW *description = nullptr;
    // The description and restart delays are optional: if either cannot be read, it stays empty
    // and the query still succeeds.
    if (QueryConfig2(service.Get(), SERVICE_CONFIG_DESCRIPTION, extra, description) &&
        description->lpDescription != nullptr) {
      read.description = win32::Narrow(description->lpDescription);
    }
    SERVICE_FAILURE_ACTIONSW *failure = nullptr;
    // This reuses the buffer that held the description, which is why the description was copied
    // first.
    if (QueryConfig2(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS, extra, failure)) {
      for (DWORD i = 0; i < failure->cActions; ++i) {
        // ServiceConfig holds only restart delays, so other actions are passed over: restart after
        // 1000, no action, restart after 5000 gives 1000 and 5000.
        if (failure->lpsaActions[i].Type == SC_ACTION_RESTART) {
          read.restartDelaysMillis.push_back(failure->lpsaActions[i].Delay);
        }
      }
    }
    config = std::move(read);
    return true;
  }

  bool DeleteService(const std::string &name, ErrorCode &error) override {
    ScHandle service = Open(name, DELETE, error);
    if (!service) return false;
    // The leading colons select the Windows function; without them the name would mean this
    // method. The system marks the service for deletion, and it disappears once it has stopped and
    // the last open handle to it is closed.
    return ::DeleteService(service.Get()) ? true : Fail(error);
  }

  bool StartService(const std::string &name, ErrorCode &error) override {
    ScHandle service = Open(name, SERVICE_START, error);
    if (!service) return false;
    // Success means that the start was accepted, not that the service is already running. No start
    // arguments are passed.
    return ::StartServiceW(service.Get(), 0, nullptr) ? true : Fail(error);
  }

  bool StopService(const std::string &name, ErrorCode &error) override {
    ScHandle service = Open(name, SERVICE_STOP, error);
    if (!service) return false;
    SERVICE_STATUS status{};
    // This only delivers the stop request. The service may still be stopping on return, and
    // QueryServiceStatus shows its progress.
    return ::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) ? true : Fail(error);
  }

  bool QueryServiceStatus(const std::string &name, ServiceStatus &status,
                          ErrorCode &error) override {
    ScHandle service = Open(name, SERVICE_QUERY_STATUS, error);
    if (!service) return false;
    SERVICE_STATUS_PROCESS process{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE *>(&process), sizeof process, &needed)) {
      return Fail(error);
    }
    // The system's number is carried over unchanged, so ServiceState has to use the same values as
    // the Windows states.
    status.state = static_cast<ServiceState>(process.dwCurrentState);
    status.controlsAccepted = process.dwControlsAccepted;
    status.exitCode = process.dwWin32ExitCode;
    status.waitHintMillis = process.dwWaitHint;
    status.processId = process.dwProcessId;
    return true;
  }

 private:
  // Opens a service with just the access the caller asks for, and returns an empty ScHandle with
  // error set on failure. The manager handle is closed on return; the service handle remains valid
  // without it.
  static ScHandle Open(const std::string &name, DWORD access, ErrorCode &error) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
      Fail(error);
      return ScHandle();
    }
    const std::wstring wide = win32::Widen(name);
    SC_HANDLE service = OpenServiceW(manager.Get(), wide.c_str(), access);
    // The error is taken here, before the manager's destructor makes another system call.
    if (service == nullptr) Fail(error);
    return ScHandle(service);
  }
};

}  // namespace

std::unique_ptr<ServiceControl> CreateServiceControl(const Environment &) {
  return std::make_unique<WindowsServiceControl>();
}

}  // namespace corvane::native
