// Quitting the desktop application while a tunnel is wanted or live: ask, disconnect, and
// let the process end only once the platform confirms the tunnel stopped.

#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"

namespace corvane::home {

QCoro::Task<bool> HomePageState::desktopExitNeedsDisconnect() {
  auto self = shared_from_this();
  if (isStopConnectionRequest()) co_return true;
  if (settings_.capabilities.supportsLifecycle) {
    std::optional<domain::VpnConnectionStage> stage;
    try {
      const domain::VpnConnectionSnapshot snapshot =
          co_await withTimeout(platform().getConnectionSnapshot(), env_.clock, kSnapshotReadLimit);
      stage = snapshot.stage;
    } catch (...) {
      // Unknown: fall back to what the last quit found.
    }
    if (stage) {
      if (*stage == domain::VpnConnectionStage::disconnected) co_return false;
      // An error stage does not tell whether the tunnel went down, so the answer rests on whether
      // the last quit's disconnect went unconfirmed.
      if (*stage == domain::VpnConnectionStage::error)
        co_return reconnect_.desktopExitDisconnectUnconfirmed;
      co_return true;
    }
  }
  // Reached without lifecycle support, or when the snapshot read failed or ran out of time. The
  // request is asked for again because it may have changed during the wait.
  co_return isStopConnectionRequest() || reconnect_.desktopExitDisconnectUnconfirmed;
}

QCoro::Task<AppExitAnswer> HomePageState::didRequestAppExit() {
  auto self = shared_from_this();
  if (protocolTest_.protocolTestCancellation) {
    prompts().showMessage(settings_.texts.cancelTheProtocolTestBeforeQuitting);
    co_return AppExitAnswer::cancel;
  }
  // A second quit request, or one made during a native disconnect, is turned down at once, so two
  // runs of decideAppExit cannot stack two dialogs.
  if (reconnect_.appExitInProgress || reconnect_.nativeDisconnectInFlight)
    co_return AppExitAnswer::cancel;
  reconnect_.appExitInProgress = true;
  AppExitAnswer answer = AppExitAnswer::cancel;
  std::exception_ptr failure;
  try {
    answer = co_await decideAppExit();
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the rethrow; left set after a failure, it would make later quit requests answer
  // cancel.
  reconnect_.appExitInProgress = false;
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

QCoro::Task<AppExitAnswer> HomePageState::decideAppExit() {
  auto self = shared_from_this();
  const bool needsDisconnect = co_await desktopExitNeedsDisconnect();
  if (!needsDisconnect) co_return AppExitAnswer::exit;
  if (!mounted_) co_return AppExitAnswer::cancel;
  const bool disconnectAndQuit = co_await prompts().showQuitDialog();
  // The page may have gone while the dialog was open, so a yes counts only if it is still mounted.
  if (!disconnectAndQuit || !mounted_) co_return AppExitAnswer::cancel;
  if (!settings_.capabilities.supportsLifecycle) {
    disconnectPreview();
    co_return AppExitAnswer::exit;
  }
  attempt_.nativeAttemptActive = false;
  abandonConnectionAction();
  const bool confirmed = co_await disconnectNative(DisconnectOptions{.confirmStopped = true});
  // Kept for the next quit: desktopExitNeedsDisconnect reads it when the stage is error or
  // unknown, so after an unconfirmed stop the user is asked again.
  reconnect_.desktopExitDisconnectUnconfirmed = !confirmed;
  if (confirmed) co_return AppExitAnswer::exit;
  if (mounted_) prompts().showMessage(settings_.texts.couldNotConfirmTheVpnDisconnected);
  co_return AppExitAnswer::cancel;
}

}  // namespace corvane::home
