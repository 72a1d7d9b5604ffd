// The one place where a native snapshot becomes the connection state the page shows: each
// snapshot is ignored, left to a running attempt, turned into a reconnect, used to stop a
// tunnel nobody wants, or applied with the selection, clock, address and session in step.

#include "client/app/home/home_page_state.h"
#include "client/app/home/stores/profile_store.h"

namespace corvane::home {

namespace {

using domain::VpnConnectionStage;
using State = ConnectionStateType;

bool isFailureStage(VpnConnectionStage stage) {
  return stage == VpnConnectionStage::error || stage == VpnConnectionStage::disconnected;
}

bool isOneOf(State state, std::initializer_list<State> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

}  // namespace

std::optional<TimePoint> HomePageState::connectedAtFromSnapshot(
    const domain::VpnConnectionSnapshot &snapshot) {
  if (!snapshot.connectedAtEpochMillis || *snapshot.connectedAtEpochMillis <= 0) {
    return std::nullopt;
  }
  return TimePoint(std::chrono::milliseconds(*snapshot.connectedAtEpochMillis));
}

bool HomePageState::shouldDeferNativeFailureSnapshotDuringConnect(
    const domain::VpnConnectionSnapshot &snapshot) const {
  if (!wantsVpnConnected || !isFailureStage(snapshot.stage) ||
      !isOneOf(connectionState,
               {State::connecting, State::verifying, State::connected, State::reconnecting})) {
    return false;
  }
  if (snapshot.stage == VpnConnectionStage::disconnected && attemptGraceUntil &&
      clock()->now() < *attemptGraceUntil) {
    return true;
  }
  if (!nativeAttemptGeneration) return nativeDisconnectInFlight;
  if (*nativeAttemptGeneration == connectionGeneration) {
    return isOneOf(connectionState, {State::connecting, State::verifying});
  }
  return nativeDisconnectInFlight;
}

bool HomePageState::shouldReconnectAfterNativeInterruption(
    const domain::VpnConnectionSnapshot &snapshot) const {
  const bool managed =
      managedDisconnectGeneration && *managedDisconnectGeneration == connectionGeneration;
  return wantsVpnConnected && !nativeDisconnectInFlight && !managed &&
         isFailureStage(snapshot.stage) &&
         isOneOf(connectionState, {State::connected, State::reconnecting});
}

void HomePageState::rememberServerSelection(const std::string &id) {
  if (rememberedSelectedProfileId == id) return;
  rememberedSelectedProfileId = id;
  if (!env_.preferenceStore) return;
  try {
    ProfileStore(env_.preferenceStore).saveSelectedProfileId(id);
  } catch (const std::exception &) {
    addDiagnosticLog("warn", "Could not save the selected location.");
  }
}

void HomePageState::applySnapshot(const domain::VpnConnectionSnapshot &snapshot,
                                  SnapshotFlags flags) {
  const VpnConnectionStage stage = snapshot.stage;
  const bool failureStage = isFailureStage(stage);
  const TimePoint now = clock()->now();

  if (protocolTestOwnsTunnel && protocolTestTunnelId &&
      (stage != VpnConnectionStage::connected ||
       snapshot.activeProfileId != protocolTestTunnelId)) {
    protocolTestTunnelInterrupted = true;
  }

  // Cancelling resumes the verification at once; it must find this snapshot fully applied.
  struct DeferredCancel {
    std::optional<api::CorvaneRequestCancellation> token;
    ~DeferredCancel() {
      if (token) token->cancel();
    }
  } interruptVerification;

  const State previous = connectionState;
  const bool managed =
      managedDisconnectGeneration && *managedDisconnectGeneration == connectionGeneration;

  if (nativeAttemptActive && !managed) {
    if (stage == VpnConnectionStage::connected) {
      if (!attemptConnectedAt) attemptConnectedAt = now;
    } else if (verificationCancellation && !verificationCancellation->isCancelled()) {
      verificationStopReason =
          snapshot.lastError.value_or("Native tunnel stopped during internet verification.");
      interruptVerification.token = verificationCancellation;
    }
  }

  if (!wantsVpnConnected && previous == State::error && stage == VpnConnectionStage::disconnected) {
    return;
  }

  if (!wantsVpnConnected &&
      (stage == VpnConnectionStage::preparing || stage == VpnConnectionStage::connecting ||
       stage == VpnConnectionStage::connected)) {
    if (!nativeDisconnectInFlight) {
      startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
        co_await page.disconnectNative(DisconnectOptions{.refreshSnapshot = false});
      });
    }
    return;
  }

  if (managed && isOneOf(previous, {State::connecting, State::verifying, State::connected}) &&
      failureStage) {
    return;
  }

  // A tunnel that has just come up gets its grace period here too: a disconnected report
  // within it is the engine settling, not a lost tunnel.
  const bool inConnectedGrace =
      stage == VpnConnectionStage::disconnected && attemptGraceUntil && now < *attemptGraceUntil;
  if (!protocolTestOwnsTunnel && !nativeAttemptActive && !inConnectedGrace &&
      shouldReconnectAfterNativeInterruption(snapshot)) {
    enterReconnecting(snapshot.lastError.value_or(
        "The CorvaneVPN tunnel stopped. CorvaneVPN is bringing it back."));
    return;
  }

  if ((nativeAttemptActive && failureStage) ||
      shouldDeferNativeFailureSnapshotDuringConnect(snapshot)) {
    return;
  }

  State next = State::disconnected;
  switch (stage) {
    case VpnConnectionStage::preparing:
    case VpnConnectionStage::connecting:
      next = previous == State::verifying ? State::verifying : State::connecting;
      break;
    case VpnConnectionStage::disconnecting:
      if (wantsVpnConnected) {
        next = previous == State::verifying ? State::verifying : State::connecting;
      } else {
        next = State::disconnected;
      }
      break;
    case VpnConnectionStage::connected:
      if (!nativeAttemptActive || flags.allowVerifiedConnected) {
        next = State::connected;
      } else {
        next = preferences.stableConnection ? State::verifying : State::connecting;
      }
      break;
    case VpnConnectionStage::reconnecting:
      next = !nativeAttemptActive || flags.allowVerifiedConnected ? State::reconnecting
                                                                  : State::connecting;
      break;
    case VpnConnectionStage::error:
      next = State::error;
      break;
    case VpnConnectionStage::disconnected:
      next = State::disconnected;
      break;
  }

  const bool listed = snapshot.activeProfileId &&
                      std::any_of(servers.begin(), servers.end(), [&](const VpnServer &server) {
                        return server.profile.id == *snapshot.activeProfileId;
                      });

  if (next == State::error && snapshot.activeProfileId &&
      *snapshot.activeProfileId != selectedServerId) {
    return;
  }

  if ((next == State::connected && flags.allowVerifiedConnected) || next == State::error) {
    clearNativeConnectAttempt();
  }

  const bool announce =
      pendingProtocolLabel && next == State::connected && flags.allowVerifiedConnected;
  const bool restored = next == State::connected && sessionInterrupted;

  if (next == State::connected ||
      (!wantsVpnConnected && (next == State::disconnected || next == State::error))) {
    clearReconnectRetryState();
  }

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

  const bool clearAddress =
      next != previous &&
      (isOneOf(previous,
               {State::connected, State::connecting, State::verifying, State::reconnecting}) ||
       isOneOf(next, {State::connected, State::connecting, State::verifying, State::error}));

  std::optional<std::string> takenSelection;
  setHomeState([&] {
    if (isOneOf(next, {State::connecting, State::verifying, State::connected}) &&
        isOneOf(previous, {State::disconnected, State::error})) {
      captureInsecurePublicIpBeforeConnect();
    }
    connectionState = next;
    if (announce) pendingProtocolLabel.reset();
    if (!protocolTestOwnsTunnel && !selectionReconnectGeneration && adopt && listed) {
      selectedServerId = *snapshot.activeProfileId;
      takenSelection = selectedServerId;
    }
    if (next != State::connected) {
      if (next == State::disconnected || next == State::error) attemptGraceUntil.reset();
      cancelElapsedTimer();
      connectedAt.reset();
      elapsedSeconds = 0;
    } else {
      attemptGraceUntil = now + kConnectedGrace;
      if (flags.allowVerifiedConnected) {
        connectedAt = now;
      } else if (!connectedAt) {
        connectedAt = connectedAtFromSnapshot(snapshot).value_or(now);
      }
      elapsedSeconds = elapsedSecondsSince(*connectedAt);
    }
    if (next == State::disconnected || next == State::error) {
      rotatingIpServer.reset();
      showRotatingIp = false;
    } else if (rotatingIpServer && snapshot.activeProfileId &&
               *snapshot.activeProfileId != rotatingIpServer->profileId) {
      rotatingIpServer.reset();
      showRotatingIp = false;
    }
    if (clearAddress && !flags.preserveVerifiedPublicIp) clearPublicIp();
  });

  if (next == State::reconnecting ||
      (next == State::connecting && wantsVpnConnected && !nativeAttemptGeneration)) {
    reconnectPending = true;
    scheduleReconnectRetry();
  }
  if (announce) neighbours().showMessage(neighbours().connectedUsingMessage(liveProtocolLabel()));
  if (takenSelection) rememberServerSelection(*takenSelection);
  if (next == State::connected && (previous != State::connected || !hasElapsedTimer())) {
    startElapsedTimer();
    reportConnectedIfNeeded();
    if (restored) reportNetworkRestored();
  }
  if (isOneOf(next, {State::connected, State::verifying, State::connecting})) {
    ++latencyProbeGeneration;
  }
  neighbours().ensurePublicIpLookupForCurrentState(*this);

  if (next == previous || !isOneOf(next, {State::disconnected, State::error})) return;
  if (previous == State::connected && next == State::disconnected) reportDisconnectedIfNeeded();
  if (next == State::error) {
    reportConnectionFailed(snapshot.lastError.value_or("VPN connection failed."));
  }
  neighbours().startServerLatencyProbes(*this);
}

}  // namespace corvane::home
