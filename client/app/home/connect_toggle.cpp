// The connection toggle: a stop whenever the tunnel is wanted or live, else one serialised
// connect run, refused up front when the device has no network at all.

#include <functional>

#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"

namespace corvane::home {

bool HomePageState::isStopConnectionRequest() const {
  if (connection_.wantsVpnConnected) return true;
  switch (connection_.connectionState) {
    case ConnectionStateType::connected:
    case ConnectionStateType::connecting:
    case ConnectionStateType::verifying:
    case ConnectionStateType::reconnecting:
      return true;
    case ConnectionStateType::disconnected:
    case ConnectionStateType::error:
      return false;
  }
  return false;
}

QCoro::Task<> HomePageState::handleToggleConnection(
    std::optional<ProtocolPreferenceOption> protocolOverride,
    std::optional<VpnServer> serverOverride) {
  // While a protocol test owns the tunnel its cancellation is the only stop.
  if (!mounted_ || reconnect_.appExitInProgress || protocolTest_.protocolTestCancellation)
    co_return;
  auto self = shared_from_this();
  // Until start-up has committed, the capabilities are not known: a press would take the
  // preview road and show a connection that does not exist.
  if (!settings_.bootstrapped) {
    if (!startupError_.empty()) {
      // A failed start-up is retried by the next press rather than ignored for good.
      addDiagnosticLog("info", "Connect pressed after a failed start-up: starting again.");
      initState();
      co_return;
    }
    addDiagnosticLog("info", "Connect ignored: CorvaneVPN is still starting.");
    co_return;
  }
  if (isStopConnectionRequest()) {
    co_await stopConnection();
    co_return;
  }
  if (connection_.connectionActionInFlight) co_return;
  if (network_.networkPath && !network_.networkPath->isReachable) {
    addDiagnosticLog("warn", "Connect refused: this device has no network to connect through.");
    setHomeState([this] {
      connection_.connectFailure =
          ConnectFailure{ConnectFailureReason::noNetwork, {}, std::nullopt};
    });
    co_return;
  }
  setHomeState([this] { connection_.connectFailure.reset(); });

  const bool native = settings_.capabilities.supportsLifecycle;
  const int before = connection_.connectionGeneration;
  std::exception_ptr failure;
  // A named action: GCC 12 destroys a temporary converted inside co_await's operand twice.
  std::function<QCoro::Task<>()> action = [this, native, protocolOverride, serverOverride] {
    if (native) return connectSelectedProfile(protocolOverride, serverOverride);
    return connectPreview();
  };
  try {
    co_await runConnectionAction(std::move(action));
  } catch (...) {
    failure = std::current_exception();
  }
  // The run turns its own failures into the failure page; one that escapes it must not
  // leave the dashboard stuck in connecting. A stop since then owns the state instead.
  if (failure && mounted_ && connection_.connectionGeneration == before + 1) {
    addDiagnosticLog("warn", "Connect run failed unexpectedly: " + errorTypeName(failure) + ".");
    handleConnectionError(connectionProfileErrorMessage(failure));
  }
}

}  // namespace corvane::home
