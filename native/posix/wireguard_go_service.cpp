/*
 * Runs one WireGuard tunnel inside a service dispatcher callback, from start-pending through
 * running to stopped. The configuration is read before the dispatcher starts, but a failed read is
 * reported inside the callback, where a status handle exists to carry it. The stop control merely
 * sets an event; the callback polls that event and the engine, and does the tunnel work itself.
 * Its outcome leaves through one flag, which decides the return value.
 */
#include "native/posix/wireguard_go_service.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

#include "native/event.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/posix/system_route_table.h"
#include "native/posix/unique_fd.h"
#include "native/posix/wireguard_go_tunnel.h"
#include "native/service_host.h"
#include "native/wireguard_settings.h"

namespace corvane::native {
namespace {

constexpr std::uint64_t kConfigLimitBytes = 0x20000;

// Cuts at the last dot alone, so "/etc/wg/site.a.conf" gives "site.a"; a name without a dot stays
// whole.
std::string NameFromPath(const std::string &path) {
  const auto slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The descriptor is shared with the engine as its output. O_APPEND puts each write at the current
// end of the file, so neither writer overwrites the other.
class LogFile {
 public:
  explicit LogFile(const std::string &path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
  int Fd() const { return fd_.Get(); }
  void Line(const std::string &text) const {
    if (!fd_) return;
    const std::time_t now = std::time(nullptr);
    char stamp[32] = {};
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &parts);
    // Built whole and handed over in one write, so that engine output does not land between the
    // stamp and the text.
    const std::string line = stamp + text + "\n";
    [[maybe_unused]] auto wrote = ::write(fd_.Get(), line.data(), line.size());
  }

 private:
  UniqueFd fd_;
};

bool HasEndpointPeer(const WireGuardSettings &settings) {
  for (const auto &peer : settings.peers) {
    if (!peer.endpoint.empty()) return true;
  }
  return false;
}

}  // namespace

bool RunWireGuardGoTunnelService(const std::string &configPath) {
  const std::string name = NameFromPath(configPath);
  const LogFile log(CombinePath(ParentDirectory(configPath), "log.bin"));
  std::error_code io;
  const auto text = ReadFileLimited(configPath, kConfigLimitBytes, io);
  const std::string serviceName = "WireGuardTunnel$" + name;
  bool ran = false;
  const bool hosted = RunServiceDispatcher(serviceName, [&] {
    Event stop;
    auto status = RegisterServiceCtrlHandler(serviceName, [&](std::uint32_t control) {
      if (control == kServiceControlStop) stop.Set();
    });
    if (!status) return;
    ServiceStatus report;
    report.state = ServiceState::StartPending;
    report.waitHintMillis = kFirstHandshakeWaitMillis;
    status->SetServiceStatus(report);
    // Works on the shared report, so the wait hint set above stays in it. Stop is accepted only in
    // the running state.
    auto finish = [&](ServiceState state) {
      report.state = state;
      report.controlsAccepted = state == ServiceState::Running ? kServiceAcceptStop : 0;
      status->SetServiceStatus(report);
    };

    WireGuardSettings settings;
    std::string error;
    if (!text) {
      log.Line("tunnel " + name + ": the configuration cannot be read: " +
               FormatWindowsError(static_cast<ErrorCode>(io.value())));
      return finish(ServiceState::Stopped);
    }
    if (!ParseWireGuardSettings(*text, settings, error)) {
      log.Line("tunnel " + name + ": " + error);
      return finish(ServiceState::Stopped);
    }
    WireGuardGoTunnel tunnel(
        name, [&](const std::string &line) { log.Line("tunnel " + name + ": " + line); },
        std::make_shared<SystemRouteTable>(), log.Fd());
    if (!tunnel.Up(settings, error)) {
      log.Line("tunnel " + name + ": " + error);
      // Taken down before the stopped state is reported; left to the destructor, the interface
      // would outlast that report.
      tunnel.Down();
      return finish(ServiceState::Stopped);
    }
    if (HasEndpointPeer(settings)) {
      const auto started = std::chrono::steady_clock::now();
      const auto deadline = started + std::chrono::milliseconds(kFirstHandshakeWaitMillis);
      bool shook = false;
      // A stop, an engine exit and the deadline each leave shook false, and all three lead to the
      // same takedown below.
      while (!stop.IsSet() && tunnel.EngineRunning() &&
             std::chrono::steady_clock::now() < deadline) {
        if ((shook = tunnel.HasHandshake())) break;
        // Paces the handshake queries, yet returns early when the stop event is set.
        stop.WaitFor(50);
      }
      if (!shook) {
        log.Line("tunnel " + name + ": no handshake with the peer, so the tunnel is taken down");
        tunnel.Down();
        return finish(ServiceState::Stopped);
      }
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      log.Line("tunnel " + name + ": first handshake after " + std::to_string(took.count()) +
               " ms");
      // The bootstrap keepalive has done its work once a handshake exists.
      tunnel.SettleKeepalives();
    }
    finish(ServiceState::Running);
    bool stoppedByControl = false;
    for (;;) {
      if (stop.WaitFor(250)) {
        stoppedByControl = true;
        break;
      }
      if (!tunnel.EngineRunning()) {
        log.Line("tunnel " + name + ": wireguard-go ended by itself");
        break;
      }
    }
    report.state = ServiceState::StopPending;
    report.controlsAccepted = 0;
    status->SetServiceStatus(report);
    tunnel.Down();
    finish(ServiceState::Stopped);
    // The early returns above leave ran false, so a start that failed and an engine that died both
    // count as failure.
    ran = stoppedByControl;
  });
  if (!ran) errno = EIO;
  return hosted && ran;
}

}  // namespace corvane::native
