// Moving from a failed attempt to the backend's next candidate: the previous tunnel must be
// confirmed stopped before the candidate is issued afresh, and after the last one the tunnel
// is stopped once more, bounded, before the failure is shown.

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"

namespace corvane::home {

using domain::VpnConnectionStage;

// Returns true only when the old tunnel was seen stopped and this run is still current, so a
// caller must not issue the next candidate on false. Verification of the old attempt is cancelled
// first, since its tunnel is about to go.
QCoro::Task<bool> HomePageState::disconnectBeforeFallback(int generation) {
  const RunGuard run = keepAlive(generation);
  connection_.managedDisconnectGeneration = generation;
  if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  // Clears the mark only while it still holds this generation, so a late finish here cannot wipe
  // the mark a newer run has set.
  const auto releaseManaged = [this, generation] {
    if (connection_.managedDisconnectGeneration == generation)
      connection_.managedDisconnectGeneration.reset();
  };
  bool confirmed = false;
  try {
    // Passing the run's connect cancellation lets a stop end this wait early. The kill switch
    // stays on between candidates.
    confirmed = co_await disconnectAndConfirmNativeShutdown(
        generation, connection_.connectCancellation, /*keepKillSwitch=*/true);
  } catch (...) {
    releaseManaged();
    throw;
  }
  if (confirmed && run.current()) {
    clearNativeConnectAttempt(generation);
    // The next candidate owns the tunnel from here on, so failure snapshots stay with it.
    attempt_.nativeAttemptActive = true;
    releaseManaged();
    co_return true;
  }
  releaseManaged();
  co_return false;
}

// Asks the platform to disconnect, then polls until a snapshot reads disconnected. A finished
// disconnect call alone is not proof: the result stays false on a time-out, a cancellation, a
// failed disconnect or a stale run.
QCoro::Task<bool> HomePageState::disconnectAndConfirmNativeShutdown(
    int generation, std::optional<api::CorvaneRequestCancellation> cancellation,
    bool keepKillSwitch) {
  const RunGuard run = keepAlive(generation);
  // One token bounds everything below. The timer and the caller's cancellation both cancel it, so
  // the disconnect call, each snapshot read and the pauses between them share a single limit
  // instead of each adding its own.
  api::CorvaneRequestCancellation deadline = newCancellation();
  std::unique_ptr<api::CorvaneTimer> timer =
      clock()->startTimer(kShutdownConfirmLimit, [deadline]() mutable { deadline.cancel(); });
  api::CorvaneCancellationSubscription link;
  if (cancellation) {
    link = cancellation->onCancelled([deadline]() mutable { deadline.cancel(); });
  }

  bool confirmed = false;
  bool disconnected = false;
  try {
    if (keepKillSwitch) {
      co_await api::untilCancelled(platform().disconnectKeepingKillSwitch(), deadline);
    } else {
      co_await api::untilCancelled(platform().disconnect(), deadline);
    }
    disconnected = true;
  } catch (const api::CorvaneRequestCancelled &) {
  } catch (...) {
    addDiagnosticLog("warn", "Could not confirm native VPN shutdown: " +
                                 errorTypeName(std::current_exception()) + ".");
  }

  if (disconnected) {
    try {
      while (run.current() && !deadline.isCancelled()) {
        // Declared anew in each round, so a failed or timed-out read leaves it empty and the loop
        // polls again instead of judging an older snapshot.
        std::optional<domain::VpnConnectionSnapshot> snapshot;
        try {
          snapshot = co_await api::untilCancelled(
              withTimeout(platform().getConnectionSnapshot(), env_.clock, kSnapshotReadLimit),
              deadline);
        } catch (const api::CorvaneRequestCancelled &) {
        } catch (...) {
          addDiagnosticLog("debug", "Native shutdown status read failed: " +
                                        errorTypeName(std::current_exception()) + ".");
        }
        // The read may have been cut short by the deadline, or the run replaced while it was
        // suspended. Either way the result stays unconfirmed, even if a snapshot did arrive.
        if (!run.current() || deadline.isCancelled()) {
          break;
        }
        if (snapshot && snapshot->stage == VpnConnectionStage::disconnected) {
          confirmed = true;
          break;
        }
        const bool paused = co_await deadline.wait(kShutdownPoll);
        if (!paused) break;
      }
    } catch (...) {
      addDiagnosticLog("warn", "Could not confirm native VPN shutdown: " +
                                   errorTypeName(std::current_exception()) + ".");
    }
  }

  timer.reset();
  link.reset();
  deadline.cancel();
  co_return confirmed;
}

// Takes a zero-based index. An index out of range or a run gone stale gives nullopt, while a
// protocol mismatch or a failed request throws, so the caller can tell "stop quietly" from "this
// candidate failed".
QCoro::Task<std::optional<NativeConnectAttempt>> HomePageState::issueFallbackConnectAttempt(
    BackendFallbackContext context, int index, int generation,
    std::optional<api::ControlPlaneProtocol> pinnedProtocol) {
  if (index < 0 || index >= static_cast<int>(context.candidates.size())) co_return std::nullopt;
  const RunGuard run = keepAlive(generation);
  const api::ConnectionFallbackCandidate candidate = context.candidates[index];
  addDiagnosticLog("warn", "Trying backend fallback #" + std::to_string(candidate.rank) + ": " +
                               api::label(candidate) + ".");
  const api::IssuedProfile issued = co_await context.controlPlane->issueFallback(
      context.profile, candidate, context.clientPreferences, context.clientPrivateKeys,
      context.clientPublicKeys, settings_.preferences.connectionCompatibilityCountryCode,
      context.features, settings_.preferences.telemetryEnabled);
  // The run may have been cancelled while the backend was answering. The profile has been issued
  // by then, so it is reported as abandoned before being dropped.
  if (!run.current()) {
    addDiagnosticLog("debug", "Ignoring stale fallback profile after cancel.");
    reportAbandonedIssuedProfile(issued, "client_cancelled_before_connect");
    co_return std::nullopt;
  }
  // With a pin, an answer using another protocol is reported and refused rather than connected.
  // Without one, whatever protocol was issued is accepted.
  if (pinnedProtocol && !issuedUsesProtocol(issued, *pinnedProtocol)) {
    reportAbandonedIssuedProfile(issued, "client_protocol_pin_mismatch");
    throw api::ControlPlaneException("The server did not provide the requested protocol.");
  }
  co_return NativeConnectAttempt{issued.profile, issued, candidate, true};
}

// Picks the first name available: the candidate's own protocol_name, the catalogue's name, the
// candidate's protocol_slug, then the selection's slug. For example, a candidate with no
// protocol_name whose protocol_id matches an unnamed catalogue entry is shown by its slug. Nullopt
// means none of them was present.
std::optional<std::string> HomePageState::fallbackProtocolLabel(
    const api::ConnectionFallbackCandidate &candidate) const {
  const std::optional<std::int64_t> id = api::readInt(candidate.selection, "protocol_id");
  const std::optional<std::string> slug = api::readString(candidate.selection, "protocol_slug");
  const api::ControlPlaneProtocol *catalogued = nullptr;
  if (id) {
    for (const api::ControlPlaneProtocol &protocol : selection_.backendProtocols) {
      if (protocol.id == id) {
        catalogued = &protocol;
        break;
      }
    }
  }
  // The slug is consulted only when the id found no entry, so the id wins if the two point to
  // different protocols.
  if (!catalogued && slug) {
    for (const api::ControlPlaneProtocol &protocol : selection_.backendProtocols) {
      if (protocol.slug == slug) {
        catalogued = &protocol;
        break;
      }
    }
  }
  if (auto name = api::readString(candidate.candidate, "protocol_name")) return name;
  if (catalogued && !catalogued->name.empty()) return catalogued->name;
  if (auto rawSlug = api::readString(candidate.candidate, "protocol_slug")) return rawSlug;
  return slug;
}

// Makes at most two rounds of disconnect, settle and snapshot, each call under its own limit, so
// an unresponsive platform cannot hold back the failure message for good. Unlike the step between
// candidates, it uses the plain disconnect.
QCoro::Task<> HomePageState::disconnectAfterTerminalConnectFailure(int generation,
                                                                   std::string reason) {
  (void)reason;  // shown by the connect sequence afterwards
  const RunGuard run = keepAlive(generation);
  connection_.managedDisconnectGeneration = generation;
  const auto releaseManaged = [this, generation] {
    if (connection_.managedDisconnectGeneration == generation)
      connection_.managedDisconnectGeneration.reset();
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (!run.current()) {
      releaseManaged();
      co_return;
    }
    try {
      // A failure or time-out here is swallowed because the snapshot below decides whether the
      // tunnel is down.
      co_await withTimeout(platform().disconnect(), env_.clock, kTerminalDisconnectLimit);
    } catch (...) {
    }
    if (!run.current()) {
      releaseManaged();
      co_return;
    }
    co_await clock()->sleep(kTerminalSettle);
    try {
      const domain::VpnConnectionSnapshot snapshot =
          co_await withTimeout(platform().getConnectionSnapshot(), env_.clock, kSnapshotReadLimit);
      // The error stage also ends the wait here, whereas moving to another candidate requires
      // disconnected.
      if (snapshot.stage == VpnConnectionStage::disconnected ||
          snapshot.stage == VpnConnectionStage::error) {
        releaseManaged();
        co_return;
      }
    } catch (...) {
    }
  }
  // Reached only when both rounds ended without a stopped stage. It is logged and not thrown, so
  // the caller goes on to show the original failure.
  addDiagnosticLog("warn",
                   "CorvaneVPN could not confirm native adapter shutdown after terminal "
                   "connection failure.");
  releaseManaged();
}

}  // namespace corvane::home
