/*
 * Loads a tunnel library and runs its per-tunnel service. LoadTunnelLibrary opens an ELF file with
 * dlopen and takes any other file as text that may name a fault to act out. For the latter,
 * FindEntry hands out one of two entry functions, and both lead to RunTunnelService, which brings
 * up a virtual adapter and holds it until a stop control arrives. The fault passes through a
 * string shared by the process, because the entries are plain functions with no library object to
 * ask.
 */
#include "native/wireguard_tunnel_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "native/adapter_table.h"
#include "native/event.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/recording/virtual_adapter.h"
#include "native/service_host.h"

namespace corvane::native {
namespace {

// The loaded library's fault, read by its entries.
std::mutex &FaultMutex() {
  static std::mutex mutex;
  return mutex;
}
// Read or write it only with FaultMutex held.
std::string &Fault() {
  static std::string fault;
  return fault;
}

// Carriage returns are stripped because getline leaves them at the end of each line of a CRLF
// file. Newlines are not.
std::string Trim(const std::string &text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The first IPv4 address of the first Address line.
std::string FirstAddress(const std::string &configuration) {
  std::istringstream lines(configuration);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || Trim(line.substr(0, equals)) != "Address") continue;
    std::string value = line.substr(equals + 1);
    value = value.substr(0, value.find(','));
    value = value.substr(0, value.find('/'));
    return Trim(value);
  }
  return {};
}

// Accepts both kinds of slash and cuts only the last extension: C:\conf\office.vpn.conf gives
// office.vpn.
std::string BaseName(const std::string &path) {
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Logging is best effort: an empty path turns it off and a write error is dropped, so neither
// stops the tunnel.
void AppendLog(const std::string &logPath, const std::string &line) {
  if (logPath.empty()) return;
  std::error_code error;
  AppendToFile(logPath, line + "\n", 1 << 20, error);
}

// Runs the per-tunnel service until it is stopped; true when it ran.
bool RunTunnelService(const std::string &tunnelName, const std::string &configuration,
                      const std::string &logPath) {
  std::string fault;
  {
    std::lock_guard lock(FaultMutex());
    // Copied once, so loading another library later cannot change the fault of a running tunnel.
    fault = Fault();
  }
  if (fault == "fail-entry") {
    AppendLog(logPath, "tunnel " + tunnelName + " refused to start");
    // The entries return only 1 or 0, so the reason goes into errno.
    errno = EIO;
    return false;
  }
  const std::string serviceName = "WireGuardTunnel$" + tunnelName;
  // Stays false when the body returns early because the control handler could not be registered;
  // hosting alone does not count as a run.
  bool ran = false;
  const bool hosted = RunServiceDispatcher(serviceName, [&] {
    // The handler holds a reference to this event, so it is declared before the registration and
    // destroyed after it.
    Event stop;
    auto status = RegisterServiceCtrlHandler(serviceName, [&](std::uint32_t control) {
      if (control == kServiceControlStop) stop.Set();
    });
    if (!status) return;
    ServiceStatus report;
    report.state = ServiceState::StartPending;
    status->SetServiceStatus(report);
    // A library that comes up late: past the manager's twelve-second running wait, taking no
    // stop control until it runs.
    if (fault == "slow-start") std::this_thread::sleep_for(std::chrono::milliseconds(14000));
    std::error_code error;
    auto adapter =
        CreateVirtualAdapter(VirtualAdapterFolder(GetKnownFolderPath(KnownFolder::ProgramData)),
                             tunnelName, {FirstAddress(configuration)}, kAssignIndex, error);
    AppendLog(logPath, "tunnel " + tunnelName + " up with " + std::to_string(configuration.size()) +
                           " configuration bytes");
    report.state = ServiceState::Running;
    report.controlsAccepted = kServiceAcceptStop;
    status->SetServiceStatus(report);
    stop.Wait();
    report.state = ServiceState::StopPending;
    report.controlsAccepted = 0;
    status->SetServiceStatus(report);
    // Released before Stopped is reported, so that state is not announced while this service still
    // holds its adapter.
    adapter.reset();
    AppendLog(logPath, "tunnel " + tunnelName + " down");
    report.state = ServiceState::Stopped;
    status->SetServiceStatus(report);
    // With this fault the service still goes through the full stop sequence, and only the entry's
    // result turns to failure.
    ran = fault != "stop-fails";
  });
  return hosted && ran;
}

// Gets only a path, so the tunnel takes its name from the file and logs beside it: home.conf runs
// as tunnel home.
std::int32_t PlainEntry(const char16_t *configPath) {
  const std::string path = NarrowEntryText(configPath);
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return RunTunnelService(BaseName(path), text, CombinePath(ParentDirectory(path), "log.bin")) ? 1
                                                                                               : 0;
}

// Gets the configuration as text, which carries no file name, so the tunnel name is a separate
// argument. If the log folder cannot be made, the tunnel runs without a log.
std::uint8_t AmneziaEntry(const char16_t *configText, const char16_t *tunnelName) {
  const std::string name = NarrowEntryText(tunnelName);
  // The AmneziaWG build keeps its log under its own program folder.
  const std::string logFolder =
      CombinePath(CombinePath(GetKnownFolderPath(KnownFolder::ProgramFiles), "AmneziaWG"), "Data");
  std::error_code error;
  const bool haveLog = EnsureFolderTree(logFolder, error);
  return RunTunnelService(name, NarrowEntryText(configText),
                          haveLog ? CombinePath(logFolder, "log.bin") : std::string())
             ? 1
             : 0;
}

class StandInTunnelLibrary final : public TunnelLibrary {
 public:
  StandInTunnelLibrary(bool amnezia, bool hasEntry) : amnezia_(amnezia), hasEntry_(hasEntry) {}

  void *FindEntry(const std::string &name, ErrorCode &error) override {
    // A library marked as lacking its entry still loads and fails only here, with the same code as
    // an unknown name.
    if (!hasEntry_ || name != kTunnelServiceEntryName) {
      error = ENOENT;
      return nullptr;
    }
    // The two functions take different parameters, and the void pointer hides that: the caller
    // must cast to the signature that fits the library.
    return amnezia_ ? reinterpret_cast<void *>(&AmneziaEntry)
                    : reinterpret_cast<void *>(&PlainEntry);
  }

 private:
  bool amnezia_;
  bool hasEntry_;
};

// A shared object of this platform loaded from the library file: the real
// tunnel library.
class SharedTunnelLibrary final : public TunnelLibrary {
 public:
  explicit SharedTunnelLibrary(void *handle) : handle_(handle) {}
  // Never unloaded: its entry may have started threads of its own.

  void *FindEntry(const std::string &name, ErrorCode &error) override {
    void *entry = ::dlsym(handle_, name.c_str());
    if (entry == nullptr) error = ENOENT;
    return entry;
  }

 private:
  void *handle_;
};

}  // namespace

bool IsSharedObjectFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  char head[4] = {};
  // A file shorter than four bytes fails the read and is not a shared object. The literal is split
  // because a hex escape swallows all hex digits after it, and E is one.
  return file.read(head, sizeof head) && std::string(head, sizeof head) ==
                                             "\x7f"
                                             "ELF";
}

std::unique_ptr<TunnelLibrary> LoadTunnelLibrary(const std::string &path, ErrorCode &error) {
  if (GetPathKind(path) != PathKind::File) {
    error = ENOENT;
    return nullptr;
  }
  if (IsSharedObjectFile(path)) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error = ENOEXEC;
      return nullptr;
    }
    return std::make_unique<SharedTunnelLibrary>(handle);
  }
  std::error_code io;
  // A read that yields no value counts as no fault. Text that matches none of the known names
  // changes nothing.
  const std::string fault = Trim(ReadFileLimited(path, 4096, io).value_or(""));
  if (fault == "fail-load") {
    error = ENOEXEC;
    return nullptr;
  }
  {
    std::lock_guard lock(FaultMutex());
    // Stored even when empty, which clears the fault left by a library loaded earlier.
    Fault() = fault;
  }
  // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  return std::make_unique<StandInTunnelLibrary>(name == "awg-tunnel.dll", fault != "no-entry");
}

}  // namespace corvane::native
