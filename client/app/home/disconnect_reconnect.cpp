// Taking the tunnel down, bringing a lost one back, the connected-since clock, and the
// page's reaction to the application leaving and returning to the foreground.

#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {

using domain::VpnConnectionStage;

// Resets the page first and asks the platform afterwards, so the page shows disconnected without
// waiting for the tunnel. Gives false when another disconnect is in flight, when the platform
// reports an error and when it does not answer in time. An exception of another kind is rethrown,
// but only after the in-flight flag is cleared.
QCoro::Task<bool> HomePageState::disconnectNative(DisconnectOptions options) {
  if (reconnect_.nativeDisconnectInFlight) co_return false;
  const RunGuard run = keepAlive();
  // Set before the cancels below, because a run they resume may test it:
  // maybeEnterReconnectingAfterError does not start reconnecting while it is true.
  reconnect_.nativeDisconnectInFlight = true;
  // The generation moves before the cancels, which resume the old run at once.
  const int generation = ++connection_.connectionGeneration;
  if (connection_.connectCancellation) connection_.connectCancellation->cancel();
  if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  clearNativeConnectAttempt();
  clearReconnectRetryState();
  connection_.pendingProtocolLabel.reset();
  connection_.wantsVpnConnected = false;
  closeActiveIssuedProfile("client_stopped_before_connect", options.protocolTestFinished);
  connection_.connectedReportedProfileId.reset();
  connection_.verifiedIpReportedProfileId.reset();
  cancelElapsedTimer();
  // startElapsedTimer keeps a start time it finds, so one left here would make the next session
  // count from the old start.
  connection_.connectedAt.reset();
  stopApiHeartbeat();
  setHomeState([this] {
    connection_.connectionState = ConnectionStateType::disconnected;
    connection_.elapsedSeconds = 0;
    clearPublicIp();
  });

  bool result = false;
  std::exception_ptr unexpected;
  // Cleared before the platform is called, so only a stop that comes during this disconnect leads
  // to another round.
  stopAgainAfterDisconnect_ = false;
  try {
    if (options.confirmStopped) {
      result = co_await disconnectAndConfirmNativeShutdown(generation, std::nullopt,
                                                           options.keepKillSwitch);
    } else {
      // Named, not a conditional of temporaries in the awaited expression: GCC 12 destroyed
      // the chosen task twice.
      QCoro::Task<void> stop = options.keepKillSwitch ? platform().disconnectKeepingKillSwitch()
                                                      : platform().disconnect();
      co_await withTimeout(std::move(stop), env_.clock, kDisconnectLimit);
      while (mounted_ && stopAgainAfterDisconnect_) {
        // Cleared before the call and not after it, so a stop that arrives during this round is
        // seen by the loop test and gives one more.
        stopAgainAfterDisconnect_ = false;
        addDiagnosticLog("info", "Stopping again: a stop came while the tunnel was going down.");
        co_await withTimeout(platform().disconnect(), env_.clock, kDisconnectLimit);
      }
      if (options.refreshSnapshot) {
        co_await clock()->sleep(kRefreshAfterDisconnect);
        co_await refreshConnectionSnapshot();
      }
      // Read again after the awaits, during which the page may have gone or the state may have
      // changed.
      result = mounted_ && connection_.connectionState == ConnectionStateType::disconnected;
    }
  } catch (const NativeCallTimedOut &) {
    addDiagnosticLog("warn",
                     "The platform did not confirm the disconnect in time. CorvaneVPN is "
                     "reporting it as off.");
  } catch (const platform::PlatformException &error) {
    handleConnectionError(error.message().empty() ? error.code() : error.message());
  } catch (...) {
    // Held back so that the flag below is cleared first; left set, it would make every later call
    // return false at once.
    unexpected = std::current_exception();
  }
  setHomeState([this] { reconnect_.nativeDisconnectInFlight = false; });
  if (unexpected) std::rethrow_exception(unexpected);
  co_return result;
}

// The same kind of reset without any platform call, so it needs no in-flight flag and finishes in
// one go. The generation still moves, which makes a connection run started earlier outdated.
void HomePageState::disconnectPreview() {
  ++connection_.connectionGeneration;
  clearNativeConnectAttempt();
  clearReconnectRetryState();
  connection_.wantsVpnConnected = false;
  cancelElapsedTimer();
  connection_.connectedAt.reset();
  setHomeState([this] {
    connection_.connectionState = ConnectionStateType::disconnected;
    connection_.elapsedSeconds = 0;
    clearPublicIp();
  });
  catalogue().ensurePublicIpLookupForCurrentState(*this);
  catalogue().startServerLatencyProbes(*this);
}

// The state change, the log line and the interruption report happen on entry only. A repeated call
// while already reconnecting just asks for a retry. A caller that passes a generation is ignored
// once that generation is no longer current, so an old run cannot disturb a newer one.
void HomePageState::enterReconnecting(const std::string &reason, std::optional<int> generation) {
  if (!stillWanted()) return;
  if (generation && *generation != connection_.connectionGeneration) return;
  if (connection_.connectionState != ConnectionStateType::reconnecting) {
    // Read before the resets below, so that it describes the session being lost.
    const bool established = activeIssuedProfileHasEstablishedSession();
    clearNativeConnectAttempt(generation);
    cancelElapsedTimer();
    stopApiHeartbeat();
    setHomeState([this] {
      reconnect_.reconnectPending = true;
      connection_.connectionState = ConnectionStateType::reconnecting;
      connection_.elapsedSeconds = 0;
      connection_.connectedAt.reset();
      clearPublicIp();
    });
    addDiagnosticLog("warn", reason);
    reconnect_.sessionInterrupted = established;
    if (established) reportNetworkInterrupted(reason);
    catalogue().ensurePublicIpLookupForCurrentState(*this);
  }
  scheduleReconnectRetry();
}

// True means the error was handed to enterReconnecting, false leaves it to the caller. The network
// path must be known and unreachable: while no path has been recorded, even a transport error
// gives false.
QCoro::Task<bool> HomePageState::maybeEnterReconnectingAfterError(std::exception_ptr error,
                                                                  int generation) {
  if (isCurrentConnectionGeneration(generation) && connection_.wantsVpnConnected &&
      !reconnect_.nativeDisconnectInFlight && looksLikeNetworkTransportError(error) &&
      network_.networkPath && !network_.networkPath->isReachable) {
    enterReconnecting(
        "CorvaneVPN could not reach the network during connection profile. It keeps trying.",
        generation);
    co_return true;
  }
  co_return false;
}

namespace {
// A retry can itself put the page into connecting, and reconnectPending tells that apart from a
// first connect, which is not retried from here.
bool reconnectStateAllowsRetry(const HomePageState &page) {
  return page.connection().connectionState == ConnectionStateType::reconnecting ||
         (page.connection().connectionState == ConnectionStateType::connecting &&
          page.reconnection().reconnectPending);
}
}  // namespace

void HomePageState::scheduleReconnectRetry(std::chrono::milliseconds delay) {
  if (!stillWanted() || !reconnectStateAllowsRetry(*this)) return;
  // Snapshots arrive every second while reconnecting and each asks for a retry: re-arming
  // every time would push the retry back for ever, so an earlier pending one stands.
  const MonotonicTime due = clock()->monotonicNow() + delay;
  // With a retry due at 5 s, a request for 6 s is dropped, while one for 3 s replaces the timer.
  if (reconnectTimer_ && reconnectRetryDueAt_ <= due) return;
  reconnectTimer_.reset();
  reconnectRetryDueAt_ = due;
  // Weak, so a waiting timer does not keep the page alive.
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  reconnectTimer_ = clock()->startTimer(delay, [weak] {
    const std::shared_ptr<HomePageState> self = weak.lock();
    if (!self) return;
    // Cleared before the retry starts. The due time of the fired timer has passed, so if it
    // stayed, scheduleReconnectRetry would take it for an earlier pending retry and never arm
    // another.
    self->reconnectTimer_.reset();
    startDetached(self, [](HomePageState &page) -> QCoro::Task<> {
      co_await page.retryConnectAfterInterruption();
    });
  });
}

// Makes one attempt per call, chosen from a fresh snapshot: wait for an engine that is starting,
// rebuild the tunnel, or connect with a new profile. The in-flight flag keeps a second retry out
// while this one awaits. A snapshot that is already connected ends the attempt without arming
// another.
QCoro::Task<> HomePageState::retryConnectAfterInterruption() {
  if (!stillWanted() || reconnect_.reconnectRetryInFlight || !reconnectStateAllowsRetry(*this))
    co_return;
  const RunGuard run = keepAlive();
  reconnect_.reconnectRetryInFlight = true;
  try {
    const domain::VpnConnectionSnapshot snapshot =
        co_await withTimeout(platform().getConnectionSnapshot(), env_.clock, kSnapshotReadLimit);
    // Tested again because the user may have disconnected while the snapshot was being read.
    if (stillWanted() && reconnectStateAllowsRetry(*this) &&
        snapshot.stage != VpnConnectionStage::connected) {
      // A starting engine is left alone at counts 1 and 2; at 3 it is treated like one that is not
      // starting. A restart that succeeds sets the count back to 0.
      const int waits = ++reconnect_.reconnectEngineWaits;
      const bool starting = snapshot.stage == VpnConnectionStage::preparing ||
                            snapshot.stage == VpnConnectionStage::connecting ||
                            snapshot.stage == VpnConnectionStage::reconnecting;
      ReconnectStep step = ReconnectStep::rebuildTunnel;
      if (starting && waits < 3) {
        // Waiting comes before the rebuild limit, so an engine that is still starting gets its
        // waits even after the third rebuild.
        step = ReconnectStep::waitForEngine;
      } else if (reconnect_.reconnectRebuilds >= 3) {
        step = ReconnectStep::askControlPlane;
      }
      switch (step) {
        case ReconnectStep::waitForEngine:
          scheduleReconnectRetry();
          break;
        case ReconnectStep::askControlPlane:
          addDiagnosticLog("warn", "The saved tunnel was rebuilt " +
                                       std::to_string(reconnect_.reconnectRebuilds) +
                                       " times without connecting; asking the control plane "
                                       "for a new profile.");
          co_await connectSelectedProfile();
          break;
        case ReconnectStep::rebuildTunnel: {
          addDiagnosticLog("info", "Rebuilding the CorvaneVPN tunnel.");
          bool restarted = false;
          try {
            // A platform without this call ends in the two handlers below and goes on to
            // connectSelectedProfile. Other exceptions reach the outer handler, which only arms
            // another retry.
            restarted = co_await platform().restartTunnel();
          } catch (const platform::MissingPluginException &) {
            restarted = false;
          } catch (const platform::UnsupportedOperationError &) {
            restarted = false;
          }
          if (!stillWanted()) break;
          if (restarted) {
            reconnect_.reconnectEngineWaits = 0;
            // Counts restarts the platform accepted, whether or not they led to a connection. The
            // retry armed below finds that out from its own snapshot.
            ++reconnect_.reconnectRebuilds;
            scheduleReconnectRetry();
          } else {
            co_await connectSelectedProfile();
          }
          break;
        }
      }
    }
  } catch (...) {
    // A snapshot that failed or came too late also ends here. scheduleReconnectRetry checks for
    // itself whether a retry is still wanted.
    scheduleReconnectRetry();
  }
  // Reached after the handler too; if the flag stayed true, the test at the top would turn away
  // every later retry.
  if (mounted_) reconnect_.reconnectRetryInFlight = false;
}

// The counters are cleared with the flags, so the next interruption starts with its full number of
// waits and rebuilds.
void HomePageState::clearReconnectRetryState() {
  reconnectTimer_.reset();
  reconnect_.reconnectRetryInFlight = false;
  reconnect_.reconnectPending = false;
  reconnect_.sessionInterrupted = false;
  reconnect_.reconnectEngineWaits = 0;
  reconnect_.reconnectRebuilds = 0;
}

std::int64_t HomePageState::elapsedSecondsSince(TimePoint moment) const {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock()->now() - moment).count();
  // The clock may be set back during a session, which makes the difference negative; the page then
  // shows 0.
  return seconds < 0 ? 0 : seconds;
}

void HomePageState::cancelElapsedTimer() {
  elapsedTimer_.reset();
}

void HomePageState::startElapsedTimer() {
  cancelElapsedTimer();
  // A start time already present is kept, so restarting the timer does not restart the count.
  if (!connection_.connectedAt) connection_.connectedAt = clock()->now();
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  elapsedTimer_ = clock()->startTimer(std::chrono::seconds(1), [weak] {
    if (const std::shared_ptr<HomePageState> self = weak.lock()) self->tickElapsedTimer();
  });
}

// Each timer fires once, so every tick arms the next. It does so even when the page is not
// connected, and the chain ends with cancelElapsedTimer or when the page is gone.
void HomePageState::tickElapsedTimer() {
  if (mounted_ && connection_.connectionState == ConnectionStateType::connected &&
      connection_.connectedAt) {
    // Worked out from the start time and not by adding one, so late or missed ticks cause no
    // drift.
    const std::int64_t elapsed = elapsedSecondsSince(*connection_.connectedAt);
    if (env_.onElapsedChanged) {
      // The clock moves nothing else a screen shows, so nothing else is rebuilt.
      connection_.elapsedSeconds = elapsed;
      env_.onElapsedChanged();
    } else {
      setHomeState([&] { connection_.elapsedSeconds = elapsed; });
    }
  }
  if (!mounted_) return;
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  elapsedTimer_ = clock()->startTimer(std::chrono::seconds(1), [weak] {
    if (const std::shared_ptr<HomePageState> self = weak.lock()) self->tickElapsedTimer();
  });
}

void HomePageState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (state != AppLifecycleState::resumed) catalogue().pausePublicIpLookup(*this);
  if (state == AppLifecycleState::resumed) {
    if (protocolTest_.restoreVpnAfterProtocolTest) {
      // Cleared before the hook runs, so a further resume does not restore the connection a second
      // time.
      protocolTest_.restoreVpnAfterProtocolTest = false;
      protocolTestHooks().restoreVpnAfterProtocolTest(*this);
    }
    catalogue().refreshOnForeground(*this);
    startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
      co_await page.refreshConnectionSnapshot();
      // Waits for the refresh, so the lookup is decided on the state the snapshot has brought.
      page.catalogue().ensurePublicIpLookupForCurrentState(page);
    });
    if (connection_.connectionState == ConnectionStateType::connected)
      telemetry().startApiHeartbeat(*this);
    if (connection_.connectionState == ConnectionStateType::reconnecting) {
      // Due at once, so it takes the place of a retry still waiting for a later time.
      scheduleReconnectRetry(std::chrono::milliseconds(0));
    }
  }
  if (state == AppLifecycleState::detached) {
    // Only a connection still being built is stopped when the application detaches. An established
    // one without a native attempt under way is left running.
    if (connection_.connectionState == ConnectionStateType::connecting ||
        connection_.connectionState == ConnectionStateType::verifying ||
        (connection_.wantsVpnConnected && attempt_.nativeAttemptGeneration)) {
      startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
        co_await page.platform().disconnect();
      });
    }
  }
}

}  // namespace corvane::home
