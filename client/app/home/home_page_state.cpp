/*
 * Keeps the page's connection records consistent while connects, stops, network changes and
 * teardown overlap on one event loop. Changes to shown state go through setHomeState, which
 * redraws and then syncs the badge. Three markers tell a resumed coroutine whether its work still
 * counts: mounted_ for the page, the connection generation for a connect run, and the action token
 * for the in-flight flag. Whoever ends a run must move the marker before cancelling, because a
 * cancellation resumes the waiting code inside the call. Failure, abort and user stop each clear
 * the attempt and retry records but leave a different shown state.
 */
#include "client/app/home/home_page_state.h"

#include <algorithm>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
// from the start because keepAlive and dispose call shared_from_this.
std::shared_ptr<HomePageState> HomePageState::create(HomePageEnvironment environment) {
  return std::shared_ptr<HomePageState>(new HomePageState(std::move(environment)));
}

// Fills the collaborators that the accessors dereference without a null check. The log may stay
// null, so addDiagnosticLog tests it on each call.
HomePageState::HomePageState(HomePageEnvironment environment) : env_(std::move(environment)) {
  if (!env_.clock) env_.clock = api::CorvaneClock::system();
  if (!env_.prompts) env_.prompts = std::make_shared<HomePrompts>();
  if (!env_.protocolOptions) env_.protocolOptions = std::make_shared<HomeProtocolOptions>();
  if (!env_.telemetry) env_.telemetry = std::make_shared<HomeTelemetry>();
  if (!env_.catalogue) env_.catalogue = std::make_shared<HomeCatalogue>();
  if (!env_.protocolTest) env_.protocolTest = std::make_shared<HomeProtocolTestHooks>();
  if (!env_.badge) env_.badge = std::make_shared<HomeBadge>();
  if (!env_.platform) {
    // The platform instance is not the page's to destroy, hence the deleter that does nothing.
    env_.platform = std::shared_ptr<platform::VpnPlatformInterface>(
        &platform::VpnPlatformInterface::instance(), [](platform::VpnPlatformInterface *) {});
  }
}

HomePageState::~HomePageState() = default;

RunGuard::RunGuard(std::shared_ptr<HomePageState> page, std::optional<int> generation)
    : page_(std::move(page)), generation_(generation) {}

// Without a generation only the page's life counts. A guard made for generation 4 turns false as
// soon as stopConnection moves the counter to 5, even though the page is still mounted.
bool RunGuard::current() const {
  if (!page_->mounted()) return false;
  return !generation_ || page_->isCurrentConnectionGeneration(*generation_);
}

// An exception from the task passes straight to the caller, so the answer covers only a task that
// completed normally.
QCoro::Task<bool> RunGuard::resume(QCoro::Task<> task) const {
  co_await std::move(task);
  co_return current();
}

// A second call returns at once, so teardown events are reported and the control plane closed a
// single time.
void HomePageState::dispose() {
  if (!mounted_) return;
  // First: every flow resumed by the cancellations below must find the page gone.
  mounted_ = false;
  if (protocolTest_.protocolTestCancellation) protocolTest_.protocolTestCancellation->cancel();
  const bool stopTestTunnel = protocolTest_.protocolTestOwnsTunnel;
  catalogue().pausePublicIpLookup(*this);
  if (connection_.connectCancellation) connection_.connectCancellation->cancel();
  if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  // The closing event has to be queued while the control plane is still open; delivery is detached
  // only after close() further down.
  telemetry().reportSessionEndOnShutdown(*this);
  cancelNativeStreams();
  // A tunnel still coming up would otherwise outlive the page unverified; a connected and
  // verified one is left running.
  const bool stopComingUp = connection_.connectionState == ConnectionStateType::connecting ||
                            connection_.connectionState == ConnectionStateType::verifying ||
                            (connection_.wantsVpnConnected && attempt_.nativeAttemptGeneration);
  if (stopTestTunnel || stopComingUp) {
    // Teardown does not wait for the platform. The shared pointer handed over keeps the page alive
    // until the disconnect returns, and a failure there ends silently because logging stops once
    // the page is unmounted.
    startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
      co_await page.platform().disconnect();
    });
  }
  elapsedTimer_.reset();
  pollTimer_.reset();
  telemetry().stopApiHeartbeat(*this);
  reconnectTimer_.reset();
  if (controlPlaneService_) controlPlaneService_->close();
  telemetry().detachConnectionEventReporter(*this);
  badge().clearAppIconBadge();
}

// The change runs even on an unmounted page; only the redraw and badge sync are skipped. It runs
// before this returns, so callers can capture locals by reference.
void HomePageState::setHomeState(const std::function<void()> &change) {
  change();
  if (!mounted_) return;
  if (env_.onChanged) env_.onChanged();
  syncDesktopAppIconBadge();
}

void HomePageState::setTexts(SettingsTexts next) {
  setHomeState([&] { settings_.texts = std::move(next); });
}

void HomePageState::applyServerLatencies(std::vector<VpnServer> measured) {
  setHomeState([&] { selection_.servers = std::move(measured); });
}

void HomePageState::addDiagnosticLog(const std::string &level, const std::string &message) const {
  if (mounted_ && env_.log) env_.log->addDiagnosticLog(level, message);
}

api::CorvaneRequestCancellation HomePageState::newCancellation() const {
  return api::CorvaneRequestCancellation(env_.clock);
}

// A tunnel already being taken down does not count as wanted, even while the user's wish is still
// set.
bool HomePageState::stillWanted() const {
  return mounted_ && connection_.wantsVpnConnected && !reconnect_.nativeDisconnectInFlight;
}

// Callers drop the returned task, so an exception has nowhere to go and is logged by type name
// instead. Both parameters are taken by value: they live in this coroutine's frame and keep the
// page and the flow's captures alive across its waits.
QCoro::Task<> HomePageState::startDetached(std::shared_ptr<HomePageState> self,
                                           std::function<QCoro::Task<>(HomePageState &)> flow) {
  try {
    co_await flow(*self);
  } catch (...) {
    self->addDiagnosticLog("warn", "Background connection step failed: " +
                                       errorTypeName(std::current_exception()) + ".");
  }
}

// --- serialised connection action and generation ------------------------------------------

QCoro::Task<> HomePageState::runConnectionAction(std::function<QCoro::Task<>()> action) {
  // A second action is dropped, not queued; its caller sees a normal completion.
  if (connection_.connectionActionInFlight) co_return;
  const RunGuard run = keepAlive();
  // The token ties the in-flight flag to one action. If action A holds 1, an abandon moves the
  // token to 2 and clears the flag, and action B then takes 3. When A finally ends, 1 differs from
  // 3 and B's flag stays set.
  const int token = ++connection_.connectionActionToken;
  setHomeState([this] { connection_.connectionActionInFlight = true; });
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    // Held back until the flag is cleared; otherwise a failed action would block every later one.
    failure = std::current_exception();
  }
  if (connection_.connectionActionToken == token) {
    setHomeState([this] { connection_.connectionActionInFlight = false; });
  }
  if (failure) std::rethrow_exception(failure);
}

// Does not stop the action's coroutine, which runs on until its own checks or cancellation end it.
// It only frees the slot so a new action can start at once.
void HomePageState::abandonConnectionAction() {
  ++connection_.connectionActionToken;
  if (connection_.connectionActionInFlight)
    setHomeState([this] { connection_.connectionActionInFlight = false; });
}

bool HomePageState::isCurrentConnectionGeneration(int generation) const {
  return mounted_ && generation == connection_.connectionGeneration;
}

QCoro::Task<bool> HomePageState::waitForUnderlyingNetwork(int generation) {
  const RunGuard run = keepAlive(generation);
  // Copied at the start so the wait stays bound to this run's cancellation even if a newer connect
  // replaces the member.
  const std::optional<api::CorvaneRequestCancellation> token = connection_.connectCancellation;
  while (run.current()) {
    // An unknown path counts as reachable, so a platform that has reported nothing does not hold
    // up a connect.
    if (!network_.networkPath || network_.networkPath->isReachable) break;
    if (!networkPathWaiter_) networkPathWaiter_.emplace();
    // Waiters share one completer. The local copy is needed because the network handler empties
    // the member before completing it. Any path event wakes the wait, even one that is still
    // unreachable, so the loop tests again and waits anew.
    const api::AsyncCompleter<> waiter = *networkPathWaiter_;
    if (!token) {
      co_await waiter;
      continue;
    }
    try {
      co_await api::untilCancelled(waiter.future(), *token);
    } catch (const api::CorvaneRequestCancelled &) {
      co_return false;
    }
  }
  // Answers false for a superseded run even when the network is there.
  co_return run.current();
}

// --- the page's own connection operations -------------------------------------------------

void HomePageState::handleNetworkPathSnapshot(const platform::VpnNetworkPathSnapshot &snapshot) {
  // Taken before the overwrite because the protocol test hook compares both paths.
  const std::optional<platform::VpnNetworkPathSnapshot> previous = network_.networkPath;
  network_.networkPath = snapshot;
  protocolTestHooks().handleProtocolTestNetworkPathChange(*this, previous, snapshot);
  std::optional<api::CorvaneRequestCancellation> interrupted;
  // Losing the network during an attempt marks the loss before the verification is cancelled, so
  // the resumed verification can tell this from a user's stop. The cancellation is copied here
  // because code run before the cancel may clear the attempt record.
  if (!snapshot.isReachable && attempt_.nativeAttemptActive) {
    attempt_.verificationNetworkLost = true;
    interrupted = attempt_.verificationCancellation;
  }
  const bool unusable = !snapshot.isReachable;
  // Redraws and logs only when usability flips, not on each path event.
  if (unusable != network_.networkUnusable) {
    setHomeState([&] { network_.networkUnusable = unusable; });
    if (unusable) {
      addDiagnosticLog("warn", "This device has no usable network.");
    } else {
      addDiagnosticLog("info", "This device has a usable network again.");
    }
  }
  // Last: the waiters resume inside these calls and must see the new path and flags.
  if (interrupted) interrupted->cancel();
  if (networkPathWaiter_) {
    // The member is emptied before completing. A waiter that resumes inside complete() and still
    // finds no network then creates a new completer instead of awaiting the finished one in a
    // tight loop.
    api::AsyncCompleter<> waiter = *networkPathWaiter_;
    networkPathWaiter_.reset();
    waiter.complete();
  }
}

// With a generation, clears only that run's attempt: a late call for 3 leaves an attempt of 4
// alone, and does nothing when no attempt is recorded. Without one it clears whatever is there.
void HomePageState::clearNativeConnectAttempt(std::optional<int> generation) {
  if (generation &&
      (!attempt_.nativeAttemptGeneration || *attempt_.nativeAttemptGeneration != *generation))
    return;
  if (attempt_.verificationCancellation) {
    attempt_.verificationCancellation->cancel();
    attempt_.verificationCancellation.reset();
  }
  attempt_.verificationStep.reset();
  attempt_.attemptConnectedAt.reset();
  attempt_.verificationStopReason.reset();
  attempt_.nativeAttemptGeneration.reset();
  attempt_.attemptStartedAt.reset();
  attempt_.attemptGraceUntil.reset();
  attempt_.verificationSkipped = false;
  attempt_.nativeAttemptActive = false;
}

// Ends the attempt for good: the wish is dropped and the retry state cleared, so nothing
// reconnects by itself. The address lookup is paused within the change and reconsidered only once
// the error state is in place.
void HomePageState::handleConnectionError(const std::string &text) {
  if (!mounted_) return;
  setHomeState([&] {
    // Read before the reset so the failure shown can still name the protocol being tried.
    const std::optional<std::string> label = connection_.pendingProtocolLabel;
    connection_.pendingProtocolLabel.reset();
    connection_.wantsVpnConnected = false;
    connection_.connectionState = ConnectionStateType::error;
    connection_.elapsedSeconds = 0;
    connection_.connectedAt.reset();
    network_.publicIpText.reset();
    catalogue().pausePublicIpLookup(*this);
    connection_.connectFailure = ConnectFailure{ConnectFailureReason::attemptFailed, text, label};
  });
  addDiagnosticLog("error", "Connection attempt ended: " + text);
  clearNativeConnectAttempt();
  clearReconnectRetryState();
  cancelElapsedTimer();
  reportConnectionFailed(text);
  catalogue().ensurePublicIpLookupForCurrentState(*this);
  catalogue().startServerLatencyProbes(*this);
}

// Returns to the idle state without a failure to show. The generation protects only the attempt
// record; the wish, retry state and shown state are reset regardless, so the caller must know its
// run is the current one.
void HomePageState::abortPendingConnect(int generation) {
  if (!mounted_) return;
  connection_.pendingProtocolLabel.reset();
  connection_.wantsVpnConnected = false;
  clearNativeConnectAttempt(generation);
  clearReconnectRetryState();
  setHomeState([this] {
    connection_.connectionState = ConnectionStateType::disconnected;
    connection_.elapsedSeconds = 0;
    connection_.connectedAt.reset();
    clearPublicIp();
  });
  catalogue().ensurePublicIpLookupForCurrentState(*this);
}

QCoro::Task<> HomePageState::stopConnection() {
  const RunGuard run = keepAlive();
  // Read before anything changes, because the disconnect paths below alter the state and the log
  // line is meant only for a stop during an attempt.
  const bool wasConnected = connection_.connectionState == ConnectionStateType::connected;
  connection_.pendingProtocolLabel.reset();
  // The generation moves first: cancelling resumes the old run at once, and it must find
  // itself stale.
  ++connection_.connectionGeneration;
  if (connection_.connectCancellation) connection_.connectCancellation->cancel();
  if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  setHomeState([this] { connection_.connectFailure.reset(); });
  attempt_.nativeAttemptActive = false;
  // Frees the action slot now, so a connect pressed right after the stop is not dropped while the
  // cancelled action unwinds.
  abandonConnectionAction();
  if (!wasConnected) addDiagnosticLog("info", "Connection attempt cancelled by user.");
  if (settings_.capabilities.supportsLifecycle && reconnect_.nativeDisconnectInFlight) {
    // The running disconnect answers this stop too: nothing may stay wanted, and it takes
    // down whatever a connect started in between.
    stopAgainAfterDisconnect_ = true;
    connection_.pendingProtocolLabel.reset();
    connection_.wantsVpnConnected = false;
    clearNativeConnectAttempt();
    clearReconnectRetryState();
    setHomeState([this] {
      connection_.connectionState = ConnectionStateType::disconnected;
      connection_.elapsedSeconds = 0;
      clearPublicIp();
    });
  } else if (settings_.capabilities.supportsLifecycle) {
    co_await disconnectNative();
  } else {
    disconnectPreview();
  }
}

QCoro::Task<> HomePageState::refreshConnectionSnapshot() {
  // One read at a time: a poll tick that arrives during a slow read is skipped.
  if (refreshInFlight_ || !mounted_) co_return;
  const RunGuard run = keepAlive();
  refreshInFlight_ = true;
  try {
    const domain::VpnConnectionSnapshot snapshot =
        co_await withTimeout(platform().getConnectionSnapshot(), env_.clock, kSnapshotReadLimit);
    // The page may have been disposed during the read.
    if (mounted_) applySnapshot(snapshot);
  } catch (...) {
    // The next poll tries again.
  }
  // Reached after success, failure and time-out alike; left set, it would turn away every later
  // refresh.
  refreshInFlight_ = false;
}

// A recommended id that is no longer listed falls through to the first server that is not
// category-only. The result is a copy, so it outlasts a replacement of the list.
std::optional<VpnServer> HomePageState::autoSelectedServer() const {
  if (selection_.recommendedServerId) {
    for (const VpnServer &server : selection_.servers) {
      if (server.profile.id == *selection_.recommendedServerId) return server;
    }
  }
  for (const VpnServer &server : selection_.servers) {
    if (!server.isCategoryOnly()) return server;
  }
  return std::nullopt;
}

// A chosen server that has left the list gives none instead of falling back to Auto.
std::optional<VpnServer> HomePageState::resolveActiveServer() const {
  if (selection_.selectedServerId == "auto") return autoSelectedServer();
  for (const VpnServer &server : selection_.servers) {
    if (server.profile.id == selection_.selectedServerId) return server;
  }
  return std::nullopt;
}

// A profile tagged "backend" qualifies without carrying a config of its own.
bool HomePageState::canConnectProfile(const domain::VpnProfile &profile) {
  return profile.hasConfig() || hasProfileTag(profile, "backend");
}

// --- public address -------------------------------------------------------------------------

void HomePageState::captureInsecurePublicIpBeforeConnect() {
  // While connected the shown address may be the tunnel's, so it must not become the baseline.
  // With no address known, the earlier baseline is kept.
  if (connection_.connectionState == ConnectionStateType::connected) return;
  if (network_.publicIpText) network_.preVpnPublicIp = network_.publicIpText;
}

// Alters shown state without announcing it, so callers run it inside setHomeState.
void HomePageState::clearPublicIp() {
  catalogue().pausePublicIpLookup(*this);
  network_.publicIpText.reset();
}

}  // namespace corvane::home
