// The one place where a native snapshot becomes the connection state the page shows: each
// snapshot is ignored, left to a running attempt, turned into a reconnect, used to stop a
// tunnel nobody wants, or applied with the selection, clock, address and session in step.

#include "client/app/home/home_page_state.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/stores/stored_values.h"

namespace corvane::home {

namespace {

using domain::VpnConnectionStage;
using State = ConnectionStateType;

// Counts a plain disconnect as well as an error. Whether it really is a failure depends on the
// caller, which weighs it against the user's wish, a running attempt or a disconnect the page
// asked for.
bool isFailureStage(VpnConnectionStage stage) {
  return stage == VpnConnectionStage::error || stage == VpnConnectionStage::disconnected;
}

bool isOneOf(State state, std::initializer_list<State> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

}  // namespace

// A missing, zero or negative start time gives none, and the caller then uses the current time.
std::optional<TimePoint> HomePageState::connectedAtFromSnapshot(
    const domain::VpnConnectionSnapshot &snapshot) {
  if (!snapshot.connectedAtEpochMillis || *snapshot.connectedAtEpochMillis <= 0) {
    return std::nullopt;
  }
  return TimePoint(std::chrono::milliseconds(*snapshot.connectedAtEpochMillis));
}

// Answers whether a failure report should be passed over while the user wants the VPN. A
// disconnect within the grace period is passed over first; after that it depends on whether the
// attempt belongs to the current generation.
bool HomePageState::shouldDeferNativeFailureSnapshotDuringConnect(
    const domain::VpnConnectionSnapshot &snapshot) const {
  if (!connection_.wantsVpnConnected || !isFailureStage(snapshot.stage) ||
      !isOneOf(connection_.connectionState,
               {State::connecting, State::verifying, State::connected, State::reconnecting})) {
    return false;
  }
  // Only a disconnect gets the grace, not an error, and a report exactly at the end of the period
  // no longer does. The monotonic clock keeps changes of the system time out of this.
  if (snapshot.stage == VpnConnectionStage::disconnected && attempt_.attemptGraceUntil &&
      clock()->monotonicNow() < *attempt_.attemptGraceUntil) {
    return true;
  }
  if (!attempt_.nativeAttemptGeneration) return reconnect_.nativeDisconnectInFlight;
  // The current attempt judges its own failures while connecting or verifying. With attempt and
  // connection both at generation 5, a failure is deferred in connecting but not in connected. An
  // attempt of an older generation is treated like none at all, so only a disconnect in flight
  // defers.
  if (*attempt_.nativeAttemptGeneration == connection_.connectionGeneration) {
    return isOneOf(connection_.connectionState, {State::connecting, State::verifying});
  }
  return reconnect_.nativeDisconnectInFlight;
}

// Applies to a tunnel that was up or already being brought back; failures while connecting are not
// covered. A disconnect the page manages itself does not count, but only for its own generation:
// one marked 4 no longer holds back a reconnect at 5.
bool HomePageState::shouldReconnectAfterNativeInterruption(
    const domain::VpnConnectionSnapshot &snapshot) const {
  const bool managed = connection_.managedDisconnectGeneration &&
                       *connection_.managedDisconnectGeneration == connection_.connectionGeneration;
  return connection_.wantsVpnConnected && !reconnect_.nativeDisconnectInFlight && !managed &&
         isFailureStage(snapshot.stage) &&
         isOneOf(connection_.connectionState, {State::connected, State::reconnecting});
}

void HomePageState::rememberServerSelection(const std::string &id) {
  // Snapshots repeat the same profile id, so an unchanged selection is not written again.
  if (selection_.rememberedSelectedProfileId == id) return;
  selection_.rememberedSelectedProfileId = id;
  if (!env_.preferenceStore) return;
  whenWriteFails(ProfileStore(env_.preferenceStore).saveSelectedProfileIdLater(id),
                 [weak = weak_from_this()](const std::string &) {
                   if (const auto page = weak.lock()) {
                     page->addDiagnosticLog("warn", "Could not save the selected location.");
                   }
                 });
}

// Runs in a fixed order: note what a protocol test or running attempt must know, return early for
// snapshots that must not change the screen, work out the next state, apply it in one
// setHomeState, then start the effects that depend on it. A new early return has to come before
// clearNativeConnectAttempt, or the snapshot is left half applied.
void HomePageState::applySnapshot(const domain::VpnConnectionSnapshot &snapshot,
                                  SnapshotFlags flags) {
  const VpnConnectionStage stage = snapshot.stage;
  const bool failureStage = isFailureStage(stage);
  const TimePoint now = clock()->now();
  const MonotonicTime monotonicNow = clock()->monotonicNow();

  // During a protocol test, a stage other than connected, or a profile other than the test's own,
  // marks the test tunnel as interrupted. The flag is only ever set here, so a later good snapshot
  // does not hide the break.
  if (protocolTest_.protocolTestOwnsTunnel && protocolTest_.protocolTestTunnelId &&
      (stage != VpnConnectionStage::connected ||
       snapshot.activeProfileId != protocolTest_.protocolTestTunnelId)) {
    protocolTest_.protocolTestTunnelInterrupted = true;
  }

  // Cancelling resumes the verification at once; it must find this snapshot fully applied.
  struct DeferredCancel {
    std::optional<api::CorvaneRequestCancellation> token;
    // Runs at whichever return ends the call, so snapshots dropped below still cancel the
    // verification.
    ~DeferredCancel() {
      if (token) token->cancel();
    }
  } interruptVerification;

  const State previous = connection_.connectionState;
  const bool managed = connection_.managedDisconnectGeneration &&
                       *connection_.managedDisconnectGeneration == connection_.connectionGeneration;

  // Keeps the time of the first connected report only. Once there is a verification to cancel, a
  // stage other than connected stops it, with the reason stored now and the cancel itself left to
  // the end of the call.
  if (attempt_.nativeAttemptActive && !managed) {
    if (stage == VpnConnectionStage::connected) {
      if (!attempt_.attemptConnectedAt) attempt_.attemptConnectedAt = monotonicNow;
    } else if (attempt_.verificationCancellation &&
               !attempt_.verificationCancellation->isCancelled()) {
      attempt_.verificationStopReason =
          snapshot.lastError.value_or("Native tunnel stopped during internet verification.");
      interruptVerification.token = attempt_.verificationCancellation;
    }
  }

  // Keeps an error on screen when the tunnel reports its disconnect afterwards; otherwise the user
  // would see plain disconnected and lose the error.
  if (!connection_.wantsVpnConnected && previous == State::error &&
      stage == VpnConnectionStage::disconnected) {
    return;
  }

  if (!connection_.wantsVpnConnected &&
      (stage == VpnConnectionStage::preparing || stage == VpnConnectionStage::connecting ||
       stage == VpnConnectionStage::connected)) {
    // Reports keep coming while a tunnel shuts down; with a disconnect already in flight they are
    // dropped without starting another.
    if (!reconnect_.nativeDisconnectInFlight) {
      startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
        co_await page.disconnectNative(DisconnectOptions{.refreshSnapshot = false});
      });
    }
    return;
  }

  // The page itself asked for this stop, so the tunnel going down is no news and the state shown
  // is kept.
  if (managed && isOneOf(previous, {State::connecting, State::verifying, State::connected}) &&
      failureStage) {
    return;
  }

  // A tunnel that has just come up gets its grace period here too: a disconnected report
  // within it is the engine settling, not a lost tunnel.
  const bool inConnectedGrace = stage == VpnConnectionStage::disconnected &&
                                attempt_.attemptGraceUntil &&
                                monotonicNow < *attempt_.attemptGraceUntil;
  // Within the grace period the reconnect is skipped here, and the deferral test below then drops
  // the snapshot.
  if (!protocolTest_.protocolTestOwnsTunnel && !attempt_.nativeAttemptActive && !inConnectedGrace &&
      shouldReconnectAfterNativeInterruption(snapshot)) {
    enterReconnecting(snapshot.lastError.value_or(
        "The CorvaneVPN tunnel stopped. CorvaneVPN is bringing it back."));
    return;
  }

  // A running attempt deals with its own failures, so they never reach the screen from here.
  if ((attempt_.nativeAttemptActive && failureStage) ||
      shouldDeferNativeFailureSnapshotDuringConnect(snapshot)) {
    return;
  }

  State next = State::disconnected;
  switch (stage) {
    case VpnConnectionStage::preparing:
    case VpnConnectionStage::connecting:
      // A late connecting report does not take the screen back from verifying.
      next = previous == State::verifying ? State::verifying : State::connecting;
      break;
    case VpnConnectionStage::disconnecting:
      // A tunnel closing while the VPN is wanted shows as still connecting; otherwise the page
      // shows disconnected without waiting for the shutdown to finish.
      if (connection_.wantsVpnConnected) {
        next = previous == State::verifying ? State::verifying : State::connecting;
      } else {
        next = State::disconnected;
      }
      break;
    case VpnConnectionStage::connected:
      // While an attempt runs, a connected tunnel is not shown as connected until a caller passes
      // allowVerifiedConnected.
      if (!attempt_.nativeAttemptActive || flags.allowVerifiedConnected) {
        next = State::connected;
      } else {
        next = settings_.preferences.stableConnection ? State::verifying : State::connecting;
      }
      break;
    case VpnConnectionStage::reconnecting:
      next = !attempt_.nativeAttemptActive || flags.allowVerifiedConnected ? State::reconnecting
                                                                           : State::connecting;
      break;
    case VpnConnectionStage::error:
      next = State::error;
      break;
    case VpnConnectionStage::disconnected:
      next = State::disconnected;
      break;
  }

  // Only a profile in the current server list may become the selection, as another id would select
  // an entry that is not there.
  const bool listed = snapshot.activeProfileId &&
                      std::any_of(selection_.servers.begin(), selection_.servers.end(),
                                  [&](const VpnServer &server) {
                                    return server.profile.id == *snapshot.activeProfileId;
                                  });

  // An error of a profile other than the selected one is ignored; an error without a profile id is
  // applied.
  if (next == State::error && snapshot.activeProfileId &&
      *snapshot.activeProfileId != selection_.selectedServerId) {
    return;
  }

  // Done after the switch, which needs nativeAttemptActive as it was when the snapshot arrived.
  if ((next == State::connected && flags.allowVerifiedConnected) || next == State::error) {
    clearNativeConnectAttempt();
  }

  // Decided now because the update below resets pendingProtocolLabel, while the message itself
  // waits until the connected state is in place.
  const bool announce =
      connection_.pendingProtocolLabel && next == State::connected && flags.allowVerifiedConnected;
  const bool restored = next == State::connected && reconnect_.sessionInterrupted;

  // A disconnect or error while the VPN is still wanted keeps the retry state, so bringing the
  // tunnel back can go on.
  if (next == State::connected ||
      (!connection_.wantsVpnConnected && (next == State::disconnected || next == State::error))) {
    clearReconnectRetryState();
  }

  // Says whether the snapshot's profile may replace the selection. A tunnel in use may; a
  // disconnected one only with the caller's flag, so the id of a closed tunnel does not undo a
  // newer choice; a failed one never.
  bool adopt = false;
  switch (stage) {
    case VpnConnectionStage::preparing:
    case VpnConnectionStage::connecting:
    case VpnConnectionStage::disconnecting:
    case VpnConnectionStage::reconnecting:
    case VpnConnectionStage::connected:
      adopt = true;
      break;
    case VpnConnectionStage::disconnected:
      adopt = flags.allowDisconnectedSelectionOverride;
      break;
    case VpnConnectionStage::error:
      adopt = false;
      break;
  }

  // The shown address goes stale when the route changes. Disconnected to connecting clears it, as
  // does connected to disconnected, but error to disconnected does not, and neither does a
  // repeated state.
  const bool clearAddress =
      next != previous &&
      (isOneOf(previous,
               {State::connected, State::connecting, State::verifying, State::reconnecting}) ||
       isOneOf(next, {State::connected, State::connecting, State::verifying, State::error}));

  std::optional<std::string> takenSelection;
  setHomeState([&] {
    // Comes before the state changes and before clearPublicIp at the end of this update, while the
    // address from outside the tunnel can still be captured.
    if (isOneOf(next, {State::connecting, State::verifying, State::connected}) &&
        isOneOf(previous, {State::disconnected, State::error})) {
      captureInsecurePublicIpBeforeConnect();
    }
    connection_.connectionState = next;
    if (announce) connection_.pendingProtocolLabel.reset();
    // While a protocol test owns the tunnel or a reconnect to a new selection is under way, the
    // reported profile is not the user's choice and must not replace it.
    if (!protocolTest_.protocolTestOwnsTunnel && !connection_.selectionReconnectGeneration &&
        adopt && listed) {
      selection_.selectedServerId = *snapshot.activeProfileId;
      takenSelection = selection_.selectedServerId;
    }
    if (next != State::connected) {
      // Connecting, verifying and reconnecting keep the grace period; only a final stop ends it
      // early.
      if (next == State::disconnected || next == State::error) attempt_.attemptGraceUntil.reset();
      cancelElapsedTimer();
      connection_.connectedAt.reset();
      connection_.elapsedSeconds = 0;
    } else {
      // Each applied connected snapshot moves the end of the grace period forward.
      attempt_.attemptGraceUntil = monotonicNow + kConnectedGrace;
      // A verified connection starts its clock now, leaving out the time spent verifying.
      // Otherwise a running clock is kept, and a page without one takes the tunnel's start: a
      // tunnel up for 90 seconds begins at 90, not 0.
      if (flags.allowVerifiedConnected) {
        connection_.connectedAt = now;
      } else if (!connection_.connectedAt) {
        connection_.connectedAt = connectedAtFromSnapshot(snapshot).value_or(now);
      }
      connection_.elapsedSeconds = elapsedSecondsSince(*connection_.connectedAt);
    }
    if (next == State::disconnected || next == State::error) {
      network_.rotatingIpServer.reset();
      // The rotating address belongs to one profile and is dropped when the tunnel reports
      // another.
      network_.showRotatingIp = false;
    } else if (network_.rotatingIpServer && snapshot.activeProfileId &&
               *snapshot.activeProfileId != network_.rotatingIpServer->profileId) {
      network_.rotatingIpServer.reset();
      network_.showRotatingIp = false;
    }
    if (clearAddress && !flags.preserveVerifiedPublicIp) clearPublicIp();
  });

  // Connecting with no attempt of the page's own means the engine is recovering by itself; a retry
  // is scheduled in case it does not succeed.
  if (next == State::reconnecting || (next == State::connecting && connection_.wantsVpnConnected &&
                                      !attempt_.nativeAttemptGeneration)) {
    reconnect_.reconnectPending = true;
    scheduleReconnectRetry();
  }
  if (announce) prompts().showMessage(prompts().connectedUsingMessage(liveProtocolLabel()));
  if (takenSelection) rememberServerSelection(*takenSelection);
  // Repeated connected snapshots do not restart the timer; the second test covers a connected page
  // whose timer is not running. After an interruption within one session, reportConnectedIfNeeded
  // sends no second "connected", so the restored event marks the return.
  if (next == State::connected && (previous != State::connected || !hasElapsedTimer())) {
    startElapsedTimer();
    reportConnectedIfNeeded();
    if (restored) reportNetworkRestored();
  }
  if (isOneOf(next, {State::connected, State::verifying, State::connecting})) {
    ++selection_.latencyProbeGeneration;
  }
  // Goes by the current state, so it has to follow the update above.
  catalogue().ensurePublicIpLookupForCurrentState(*this);

  // What follows belongs to the change into a stopped state, so a repeated snapshot reports
  // nothing twice. Connected to disconnected sends "disconnected", a change to error sends
  // "connection_failed", and connecting to disconnected sends neither.
  if (next == previous || !isOneOf(next, {State::disconnected, State::error})) return;
  if (previous == State::connected && next == State::disconnected) reportDisconnectedIfNeeded();
  if (next == State::error) {
    reportConnectionFailed(snapshot.lastError.value_or("VPN connection failed."));
  }
  catalogue().startServerLatencyProbes(*this);
}

}  // namespace corvane::home
