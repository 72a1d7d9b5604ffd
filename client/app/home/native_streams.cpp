// What the native side tells the page unasked: the three event channels, the one-second
// snapshot poll that backs them up, and the state the screens and the app-icon badge show.

#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"

namespace corvane::home {

namespace {

using State = ConnectionStateType;

// A handler of a channel event must not let an error escape into the channel's delivery.
template <typename Handler>
void deliverSafely(HomePageState &page, const char *channel, Handler &&handler) {
  try {
    handler();
  } catch (...) {
    page.addDiagnosticLog("warn", std::string("Ignored a ") + channel + " event that failed: " +
                                      errorTypeName(std::current_exception()) + ".");
  }
}

}  // namespace

// The handles are members, so this is safe to repeat: bindNativeStreamsIfNeeded calls it before
// each new binding.
void HomePageState::cancelNativeStreams() {
  snapshotSubscription_.cancel();
  logSubscription_.cancel();
  networkPathSubscription_.cancel();
}

void HomePageState::bindNativeStreamsIfNeeded() {
  // Old listeners go before the check, so a rebind never leaves two on one channel, and a page
  // that is unmounted or lacks lifecycle support ends with none.
  cancelNativeStreams();
  if (!settings_.capabilities.supportsLifecycle || !mounted_) return;
  // The callbacks hold the page weakly and lock it per event, so a listener neither prolongs the
  // page's life nor touches it once it is gone or unmounted.
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  const auto ignoreError = [](std::exception_ptr) {};

  snapshotSubscription_ = platform().watchConnectionSnapshots().listen(
      [weak](const domain::VpnConnectionSnapshot &snapshot) {
        const std::shared_ptr<HomePageState> page = weak.lock();
        if (!page || !page->mounted()) return;
        deliverSafely(*page, "snapshot", [&] { page->applySnapshot(snapshot); });
      },
      ignoreError);
  logSubscription_ = platform().watchLogs().listen(
      [weak](const platform::VpnLogEntry &entry) {
        const std::shared_ptr<HomePageState> page = weak.lock();
        if (!page || !page->mounted() || !page->env_.log) return;
        page->setHomeState([&] { page->env_.log->addPlatformEntry(entry); });
      },
      ignoreError);
  networkPathSubscription_ = platform().watchNetworkPath().listen(
      [weak](const platform::VpnNetworkPathSnapshot &path) {
        const std::shared_ptr<HomePageState> page = weak.lock();
        if (!page || !page->mounted()) return;
        deliverSafely(*page, "network path", [&] { page->handleNetworkPathSnapshot(path); });
      },
      ignoreError);
}

void HomePageState::startConnectionPollingIfNeeded() {
  // The old timer is dropped before the check, so calling this again after polling has become
  // unnecessary ends the chain. The ticks themselves do not ask shouldPollNativeSnapshots again.
  pollTimer_.reset();
  if (!shouldPollNativeSnapshots() || !mounted_) return;
  schedulePollTick();
}

void HomePageState::schedulePollTick() {
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  pollTimer_ = clock()->startTimer(kPollInterval, [weak] {
    const std::shared_ptr<HomePageState> page = weak.lock();
    if (!page || !page->mounted()) return;
    // Re-armed before the poll starts, so a slow or failing poll cannot break the chain of ticks.
    page->schedulePollTick();
    // An outstanding poll makes this tick a no-op (refreshConnectionSnapshot checks).
    startDetached(page, [](HomePageState &self) -> QCoro::Task<> {
      co_await self.refreshConnectionSnapshot();
    });
  });
}

// Derives the state to show without changing the stored one. The order of the checks matters: an
// unusable network wins over a pending reconnect, which wins over an active fallback candidate.
// With verifying stored, the three give reconnecting, reconnecting and connecting.
ConnectionStateType HomePageState::displayConnectionState() const {
  const State state = connection_.connectionState;
  if ((state == State::connected || state == State::verifying) && network_.networkUnusable &&
      connection_.wantsVpnConnected) {
    return State::reconnecting;
  }
  if (reconnect_.reconnectPending) {
    // Only the two states of an attempt in progress are relabelled; a stored disconnected, for
    // example, stays disconnected while the reconnect is pending.
    return state == State::connecting || state == State::verifying ? State::reconnecting : state;
  }
  if (attempt_.fallbackCandidateActive && state == State::verifying) return State::connecting;
  return state;
}

void HomePageState::syncDesktopAppIconBadge() {
  if (!mounted_) return;
  const State shown = displayConnectionState();
  // The last badge is remembered, so the platform is called only when the shown state differs from
  // it.
  if (settings_.lastBadgeState == shown) return;
  settings_.lastBadgeState = shown;
  badge().setAppIconBadge(shown);
}

}  // namespace corvane::home
