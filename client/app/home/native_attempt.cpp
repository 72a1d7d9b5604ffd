// One native attempt: hand the profile to the platform, wait for the connected stage, and
// verify through the backend that traffic really leaves through the tunnel; a verified
// attempt is remembered (server, recent connections, the Auto pair).

#include <algorithm>

#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/stores/split_tunnel_rule.h"

namespace corvane::home {

namespace {

using domain::VpnConnectionStage;
using std::chrono::milliseconds;

// Returned through the same optional string as real failure texts, so an empty optional is left to
// mean that the attempt succeeded.
const std::string kCancelled = "Connection cancelled.";

// duration_cast truncates toward zero, so 0.9 ms becomes 0; the connected wait reads such a
// remainder as time used up.
milliseconds toMillis(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration);
}

}  // namespace

// Takes the start and the end of the grace period from one clock reading, so they stay exactly
// kAttemptGrace apart. The stored generation marks who owns the native attempt: a run that finds
// itself superseded compares it with its own before it stops the tunnel.
void HomePageState::beginNativeConnectAttempt(int generation) {
  const MonotonicTime now = clock()->monotonicNow();
  attempt_.nativeAttemptGeneration = generation;
  attempt_.attemptStartedAt = now;
  attempt_.attemptGraceUntil = now + kAttemptGrace;
  connection_.adoptedProtocolLabel.reset();
}

// Timeout for one verification step when the protocol was not chosen by Auto. It stays above the
// slowest request the control plane expects, with a floor of 5 s: a worst case of 4 s gives 5 s, 5
// s gives 7 s and 10 s gives 12 s.
std::chrono::milliseconds HomePageState::connectionVerificationAttemptTimeout(
    const ConnectControlPlane &controlPlane_) {
  const milliseconds worstCase = controlPlane_.worstCaseRequestDuration();
  if (worstCase < std::chrono::seconds(5)) return std::chrono::seconds(5);
  return worstCase + std::chrono::seconds(2);
}

// Prefers the tunnel's own error. An absent error and one made of whitespace alone both end in the
// fixed sentence, so the result is not blank.
std::string HomePageState::nativeDisconnectedConnectFailure(
    const domain::VpnConnectionSnapshot &snapshot) {
  if (snapshot.lastError) {
    const std::string text(api::trimmedText(*snapshot.lastError));
    if (!text.empty()) return text;
  }
  return "Native VPN tunnel stopped before reporting connected.";
}

// Resets the state of the attempt, hands the profile to the platform, then takes one of three
// ways: wait for the connected stage, recover from a failed handover, or undo a handover that
// finished after the run was superseded. The result is empty on success and a message otherwise.
// The attempt is taken by value because the coroutine can outlive the caller's object across its
// suspensions.
QCoro::Task<std::optional<std::string>> HomePageState::connectNativeAttempt(
    NativeConnectAttempt attempt, int generation) {
  const RunGuard run = keepAlive(generation);
  // Must come before the next assignment, while activeIssuedProfile still holds the profile of the
  // earlier attempt.
  closeActiveIssuedProfile("client_superseded_by_next_attempt");
  connection_.activeIssuedProfile = attempt.issuedProfile;
  connection_.connectedReportedProfileId.reset();
  // Clearing the id lets the verified address be reported again for this attempt, even when its
  // profile id equals the last one reported.
  connection_.verifiedIpReportedProfileId.reset();
  if (run.current()) {
    setHomeState([&] {
      if (attempt_.fallbackCandidateActive && attempt.issuedProfile) {
        attempt_.fallbackCandidateLabel =
            protocolOptions().issuedProtocolLabel(*attempt.issuedProfile);
      }
    });
  }
  beginNativeConnectAttempt(generation);
  // Verification counts its elapsed time from this moment and sets it only when empty, so a value
  // left from an earlier attempt would make the new one look older than it is.
  attempt_.attemptConnectedAt.reset();
  attempt_.verificationStopReason.reset();
  attempt_.verificationStep.reset();
  attempt_.verificationSkipped = false;
  // Stays set through the wait and the verification; verifyNativeConnectedAttempt clears it on
  // both of its success paths.
  attempt_.nativeAttemptActive = true;

  const std::string protocolName(domain::memberName(attempt.profile.protocol));
  addDiagnosticLog("debug", "Handing the " + protocolName + " profile for " + attempt.profile.name +
                                " to the native VPN bridge.");

  // The exception is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the recovery has to wait.
  std::exception_ptr failure;
  try {
    const Json answer =
        attempt.issuedProfile ? attempt.issuedProfile->response : Json(Json::object());
    // Runs inside the try and ahead of connect: if the policy check throws, the platform does not
    // see the profile and the error takes the same path as a failed handover. A profile that was
    // not issued is checked against an empty JSON object.
    validateWireGuardIpv6Policy(attempt.profile, WireGuardIpv6Policy::fromIssuedProfile(
                                                     answer, selection_.wireGuardIpv6Policy));
    if (attempt.profile.protocol == domain::VpnProtocol::wireGuard &&
        hasProfileTag(attempt.profile, "backend-issued")) {
      addDiagnosticLog("debug", "Verified backend-issued WireGuard IPv6 policy before connecting.");
    }
    // For a tunnel owned by the protocol test, the profile id is recorded before the handover. A
    // false result ends the run while nothing has been started on the platform yet.
    if (protocolTest_.protocolTestOwnsTunnel) {
      if (!co_await run.resume(
              protocolTestHooks().recordProtocolTestActiveProfile(attempt.profile.id)))
        co_return kCancelled;
    }
    // Stays empty where the platform lacks split tunnelling, even if the preferences hold rules
    // for it.
    std::vector<std::string> excludedRoutes;
    if (settings_.capabilities.supportsSplitTunnel) {
      excludedRoutes = SplitTunnelRule::connectionRoutes(settings_.preferences.splitTunnelRules);
    }
    co_await platform().connect(attempt.profile, std::move(excludedRoutes),
                                settings_.preferences.killSwitch);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    std::string text;
    // The platform's own wording wins; errors for which platformFailureText has none, such as an
    // IPv6 policy error, go to friendlyApiError.
    if (const std::optional<std::string> platformText = platformFailureText(failure)) {
      text = *platformText;
    } else {
      text = friendlyApiError(failure);
    }
    // Both forms are needed: recovery judges the exception itself and returns the text when it
    // decides not to wait.
    co_return co_await recoverNativeConnectError(std::move(attempt), generation, failure,
                                                 std::move(text));
  }

  addDiagnosticLog("debug", "The native VPN bridge accepted the " + protocolName + " profile.");
  // Acceptance means just that the call returned without an error; whether the tunnel came up is
  // learned by polling.
  if (run.current()) {
    co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
  }
  // Keeps a late run from stopping a newer tunnel. If run 4 resumes here after run 5 has stored
  // its generation and a connection is still wanted, both conditions are false and the tunnel is
  // left alone. If the user no longer wants a connection, it is stopped whoever owns it.
  if (!connection_.wantsVpnConnected || attempt_.nativeAttemptGeneration == generation) {
    // Nothing newer owns the tunnel this run started.
    try {
      // Bounded by a time limit, and its failure is dropped, because the run ends as cancelled
      // whatever the platform answers.
      co_await withTimeout(platform().disconnect(), env_.clock, kDisconnectLimit);
    } catch (...) {
    }
  }
  clearNativeConnectAttempt(generation);
  co_return kCancelled;
}

// Decides whether a failed handover may still succeed. A transport error while the network is
// known to be down is waited out; every other error returns its text at once. An unknown network
// path does not count as down. After the wait the profile is not handed over again: control goes
// straight to polling the stage.
QCoro::Task<std::optional<std::string>> HomePageState::recoverNativeConnectError(
    NativeConnectAttempt attempt, int generation, std::exception_ptr error, std::string text) {
  if (looksLikeNetworkTransportError(error) && network_.networkPath &&
      !network_.networkPath->isReachable) {
    const RunGuard run = keepAlive(generation);
    const bool network = co_await waitForUnderlyingNetwork(generation);
    if (!network) co_return kCancelled;
    // Restarts the clock so that the time spent offline is not taken from the connected wait.
    attempt_.attemptStartedAt = clock()->monotonicNow();
    co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
  }
  co_return text;
}

// Reads the platform status once, under a time limit and the connection's cancellation token. A
// timeout, a failed call, a cancellation and a superseded run all give an empty result, so callers
// that must tell them apart check the run and the token themselves.
QCoro::Task<std::optional<domain::VpnConnectionSnapshot>> HomePageState::readNativeConnectSnapshot(
    int generation, std::chrono::milliseconds timeout) {
  const RunGuard run = keepAlive(generation);
  // A copy, so the check after the read asks about the token this read started with, even if the
  // connection has been given another one meanwhile.
  const std::optional<api::CorvaneRequestCancellation> token = connection_.connectCancellation;
  std::optional<domain::VpnConnectionSnapshot> snapshot;
  try {
    if (token) {
      snapshot = co_await api::untilCancelled(
          withTimeout(platform().getConnectionSnapshot(), env_.clock, timeout), *token);
    } else {
      snapshot = co_await withTimeout(platform().getConnectionSnapshot(), env_.clock, timeout);
    }
  } catch (const api::CorvaneRequestCancelled &) {
    co_return std::nullopt;
  } catch (...) {
    // A superseded run stays silent here, so its failures do not appear in the log among those of
    // the newer run.
    if (run.current()) {
      addDiagnosticLog("debug", "Native status read failed during connection: " +
                                    errorTypeName(std::current_exception()) + ".");
    }
    co_return std::nullopt;
  }
  // The state can change while the read is suspended, so a snapshot that did arrive is still
  // dropped if the run or its token ended in the meantime.
  if (!run.current() || !token || token->isCancelled()) {
    co_return std::nullopt;
  }
  co_return snapshot;
}

// Polls the stage with a pause of one second between reads until it is connected, has failed or
// runs out of time. A connected stage passes to verifyNativeConnectedAttempt, which may hand
// control back here, for example after the network was lost.
QCoro::Task<std::optional<std::string>> HomePageState::awaitNativeConnectedAttempt(
    NativeConnectAttempt attempt, int generation) {
  const RunGuard run = keepAlive(generation);
  // The window starts at attemptStartedAt, not at this call. Callers that want a full new window
  // set that field first; after a normal handover the time spent in connect already counts.
  MonotonicTime start = attempt_.attemptStartedAt.value_or(clock()->monotonicNow());
  MonotonicTime deadline = start + kConnectedWait;
  int disconnectedCount = 0;
  while (run.current()) {
    if (clock()->monotonicNow() >= deadline) break;
    // Loss of the network suspends the deadline. Start and deadline move together afterwards, so
    // the grace period for a disconnected stage begins again too. An unknown path is treated as
    // reachable.
    if (network_.networkPath && !network_.networkPath->isReachable) {
      const bool network = co_await waitForUnderlyingNetwork(generation);
      if (!network) co_return kCancelled;
      start = clock()->monotonicNow();
      attempt_.attemptStartedAt = start;
      deadline = start + kConnectedWait;
    }
    const std::optional<api::CorvaneRequestCancellation> token = connection_.connectCancellation;
    if (!token) co_return kCancelled;
    const bool paused = co_await token->wait(std::chrono::seconds(1));
    if (!paused || !run.current()) co_return kCancelled;
    // Measured again after the pause and used to cap the read, so a slow platform cannot stretch
    // the wait: with 300 ms left, the read gets at most 300 ms.
    const milliseconds remaining = toMillis(deadline - clock()->monotonicNow());
    if (remaining <= milliseconds(0)) break;
    const milliseconds limit = std::min<milliseconds>(remaining, kSnapshotReadLimit);
    const std::optional<domain::VpnConnectionSnapshot> snapshot =
        co_await readNativeConnectSnapshot(generation, limit);
    // An empty snapshot can mean cancellation or just a failed read. This check takes out the
    // first, so the continue below retries the second.
    if (!run.current() || !connection_.connectCancellation ||
        connection_.connectCancellation->isCancelled()) {
      co_return kCancelled;
    }
    if (!snapshot) continue;
    switch (snapshot->stage) {
      case VpnConnectionStage::connected:
        co_return co_await verifyNativeConnectedAttempt(std::move(attempt), generation, *snapshot);
      case VpnConnectionStage::error:
        // An error reported while the network is down is not final: the break leaves the switch,
        // and the next round waits for the network at the top of the loop.
        if (!network_.networkPath || network_.networkPath->isReachable) {
          co_return snapshot->lastError.value_or("VPN connection failed.");
        }
        break;
      case VpnConnectionStage::disconnected:
        // A disconnected stage is ignored during the grace period, when the tunnel may not have
        // started yet. Later it takes two such readings to fail. A failed read between them does
        // not reset the count, but a stage handled by the default case does.
        if (clock()->monotonicNow() - start >= kAttemptGrace) {
          ++disconnectedCount;
          if (disconnectedCount >= 2) co_return nativeDisconnectedConnectFailure(*snapshot);
        }
        break;
      default:
        disconnectedCount = 0;
        break;
    }
  }
  // The loop ends either at the deadline, with the run still current, or because the run was
  // superseded; only the first is a timeout.
  if (run.current()) {
    addDiagnosticLog("error", "VPN did not report connected within 45 seconds.");
    co_return std::string("VPN connection timed out.");
  }
  co_return kCancelled;
}

// Decides what a connected stage is worth. Without stableConnection, the report together with a
// reachable network is enough. With it, the control plane must confirm that traffic goes through
// the tunnel, and the check is repeated when the network drops during it. Cases that cannot be
// settled here return to awaitNativeConnectedAttempt.
QCoro::Task<std::optional<std::string>> HomePageState::verifyNativeConnectedAttempt(
    NativeConnectAttempt attempt, int generation, domain::VpnConnectionSnapshot snapshot) {
  const RunGuard run = keepAlive(generation);
  if (!run.current()) co_return kCancelled;
  attempt_.fallbackCandidateActive = false;
  attempt_.fallbackCandidateLabel.reset();

  if (!settings_.preferences.stableConnection) {
    if (!network_.networkPath || network_.networkPath->isReachable) {
      attempt_.nativeAttemptActive = false;
      attempt_.verificationStep.reset();
      applySnapshot(snapshot, SnapshotFlags{.allowVerifiedConnected = true});
      // Tunnels of the protocol test are left out, so a test does not change the recent
      // connections or the stored labels.
      if (!protocolTest_.protocolTestOwnsTunnel) rememberSuccessfulConnection(attempt);
      co_return std::nullopt;
    }
    // Connected but without a network: wait again with a new window instead of reporting success.
    attempt_.attemptStartedAt = clock()->monotonicNow();
    co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
  }

  if (!controlPlane_) co_return std::string("Control plane is not ready.");
  // Set on the first connected report and kept when control comes back through the wait, so the
  // elapsed time covers earlier verification passes as well.
  if (!attempt_.attemptConnectedAt) attempt_.attemptConnectedAt = clock()->monotonicNow();
  // Applied without allowVerifiedConnected, because nothing has been confirmed yet; the call after
  // a successful check passes that flag.
  applySnapshot(snapshot);

  std::vector<api::InternetVerificationStep> steps;
  // Auto gets two steps with timeouts of 3 s and 6 s, so a poor choice is given up early.
  // Otherwise there are three steps with the computed timeout, which is at least 5 s.
  if (attempt.autoProtocol) {
    steps = {{std::chrono::seconds(2), std::chrono::seconds(3)},
             {std::chrono::seconds(2), std::chrono::seconds(6)}};
  } else {
    const milliseconds timeout = connectionVerificationAttemptTimeout(*controlPlane_);
    steps = {{milliseconds(0), timeout},
             {std::chrono::seconds(2), timeout},
             {std::chrono::seconds(2), timeout}};
  }
  // The callbacks below go to the service, so they hold the page weakly: they neither prolong its
  // life nor touch it once it is gone.
  const std::weak_ptr<HomePageState> weak = weak_from_this();

  while (true) {
    if (!run.current()) co_return kCancelled;
    const bool network = co_await waitForUnderlyingNetwork(generation);
    if (!network) co_return kCancelled;
    // The setting can be switched off while the code waits for the network. Going back through the
    // wait brings the attempt to the branch above that needs no verification.
    if (!settings_.preferences.stableConnection) {
      attempt_.verificationCancellation.reset();
      attempt_.attemptStartedAt = clock()->monotonicNow();
      co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
    }
    // Each pass needs its own token and cleared flags: they are read after the check to find out
    // why it ended, and values from an earlier pass would be taken for this one's.
    const api::CorvaneRequestCancellation token = newCancellation();
    attempt_.verificationCancellation = token;
    attempt_.verificationStopReason.reset();
    attempt_.verificationNetworkLost = false;
    attempt_.verificationSkipped = false;

    std::optional<api::CorvaneApiIdentity> identity;
    if (attempt.issuedProfile) identity = attempt.issuedProfile->identity;
    // Time since the tunnel was first seen connected, not below zero. Connected at 10 s and now at
    // 13.5 s gives 3500 ms.
    const milliseconds spent =
        std::max(milliseconds(0), toMillis(clock()->monotonicNow() - *attempt_.attemptConnectedAt));
    const api::VerificationLog log = [weak](const std::string &level, const std::string &text) {
      if (const auto page = weak.lock()) page->addDiagnosticLog(level, text);
    };
    const api::VerificationProgress progress = [weak, generation](int step, int steps) {
      const auto page = weak.lock();
      // Progress that arrives after a newer connection has started is dropped, so it cannot
      // overwrite the step shown for that one.
      if (!page || !page->isCurrentConnectionGeneration(generation)) return;
      page->setHomeState([&] {
        page->attempt_.verificationStep = step;
        page->attempt_.verificationStepCount = steps;
      });
    };
    // The local owner keeps the service alive during the await, even if controlPlane_ is replaced
    // meanwhile.
    const std::shared_ptr<ConnectControlPlane> service = controlPlane_;
    const api::InternetVerificationResult result = co_await service->verifyInternetConnection(
        network_.preVpnPublicIp, token, identity, log, progress, steps, spent);

    if (!run.current()) co_return kCancelled;
    // The order of these checks matters. Specific reasons come before the plain token check and
    // the result, so a check broken off by a network loss is repeated rather than reported as
    // interrupted or as a tunnel without internet access.
    if (attempt_.verificationNetworkLost) {
      const bool back = co_await waitForUnderlyingNetwork(generation);
      if (!back) co_return kCancelled;
      const std::optional<domain::VpnConnectionSnapshot> again =
          co_await readNativeConnectSnapshot(generation);
      if (!run.current() || !connection_.connectCancellation ||
          connection_.connectCancellation->isCancelled()) {
        co_return kCancelled;
      }
      // The time offline must not count as verification time, so the connected moment is moved to
      // now.
      attempt_.attemptConnectedAt = clock()->monotonicNow();
      // An unreadable status is treated like a tunnel that is down: both leave the loop for a new
      // wait. A tunnel still connected is verified again with the fresh snapshot.
      if (!again || again->stage != VpnConnectionStage::connected) break;
      snapshot = *again;
      continue;
    }
    // A copy: co_return would move the field out.
    if (attempt_.verificationStopReason) co_return std::string(*attempt_.verificationStopReason);
    if (attempt_.verificationSkipped || !settings_.preferences.stableConnection) {
      attempt_.verificationCancellation.reset();
      attempt_.attemptStartedAt = clock()->monotonicNow();
      co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
    }
    if (token.isCancelled()) co_return std::string("Connection verification interrupted.");
    if (!result.verified) {
      co_return std::string(
          "Tunnel started, but CorvaneVPN could not verify internet access through the VPN.");
    }

    attempt_.nativeAttemptActive = false;
    attempt_.verificationStep.reset();
    setHomeState([&] { network_.publicIpText = result.visitorIp; });
    // Compared with the last reported id, so one profile sends this event once until
    // connectNativeAttempt clears the field.
    if (attempt.issuedProfile &&
        attempt.issuedProfile->profileId != connection_.verifiedIpReportedProfileId) {
      connection_.verifiedIpReportedProfileId = attempt.issuedProfile->profileId;
      telemetry().reportConnectionEvent(
          attempt.issuedProfile->profileId, "public_ip_verified", std::nullopt, std::nullopt,
          Json{{"user_ip_verified", true}, {"verification_source", "connection_gate"}});
    }
    applySnapshot(snapshot,
                  SnapshotFlags{.allowVerifiedConnected = true, .preserveVerifiedPublicIp = true});
    // The Auto pair is stored here and not on the path without verification, so its history gains
    // a pair only after a confirmed connection.
    if (!protocolTest_.protocolTestOwnsTunnel) {
      rememberSuccessfulConnection(attempt);
      rememberVerifiedAutoConnection(attempt, generation);
    }
    co_return std::nullopt;
  }
  // Reached through the break above, when the tunnel was not reported connected after the network
  // came back.
  attempt_.attemptStartedAt = clock()->monotonicNow();
  co_return co_await awaitNativeConnectedAttempt(std::move(attempt), generation);
}

// Updates the page first and storage second. Each write has its own handler, so a failed one is
// logged and the following ones still run. Attempts with a local profile have no issued answer and
// leave everything as it was.
void HomePageState::rememberSuccessfulConnection(const NativeConnectAttempt &attempt) {
  if (!attempt.issuedProfile) return;
  const api::IssuedProfile &issued = *attempt.issuedProfile;
  const Json &server = api::member(issued.response, "server");
  const std::optional<std::int64_t> serverId = api::readInt(server, "id");
  const std::string &profileId = issued.profile.id;

  setHomeState([&] {
    // Both ids are required; otherwise the old value is cleared, so it cannot go on describing the
    // previous server.
    if (serverId && !profileId.empty()) {
      network_.rotatingIpServer = RotatingIpServer{profileId, *serverId};
    } else {
      network_.rotatingIpServer.reset();
    }
    // Only a real JSON true switches this on. A missing field, the number 1 or the string "true"
    // gives false, and the type is tested before the value is read.
    const Json *flag = api::findMember(server, "show_rotating_ip");
    network_.showRotatingIp =
        network_.rotatingIpServer && flag && flag->is_boolean() && flag->get<bool>();
  });

  if (serverId && !profileId.empty() && env_.preferenceStore) {
    try {
      ProfileStore(env_.preferenceStore).saveIpLabelServer(profileId, *serverId);
    } catch (const std::exception &) {
      addDiagnosticLog("warn", "Could not save the IP label server.");
    }
  }
  // A later start that adopts this tunnel names its protocol from here.
  if (!profileId.empty() && env_.preferenceStore) {
    try {
      ProfileStore(env_.preferenceStore)
          .saveActiveProtocolLabel(profileId, protocolOptions().issuedProtocolLabel(issued));
    } catch (const std::exception &) {
      addDiagnosticLog("warn", "Could not save the protocol of the connection.");
    }
  }
  rememberRecentConnection(issued, attempt.profile);
}

// Builds the entry from the server and protocol in the answer, with the profile's city as the name
// when the server has none. If no entry can be made, both the list and the stored copy stay
// unchanged.
void HomePageState::rememberRecentConnection(const api::IssuedProfile &issued,
                                             const domain::VpnProfile &attemptProfile) {
  const Json &server = api::member(issued.response, "server");
  const Json &protocol = api::member(issued.response, "protocol");
  const std::optional<RecentConnection> recent =
      RecentConnection::create(api::readInt(server, "id"), api::readString(server, "slug"),
                               api::readInt(protocol, "id"), api::readString(protocol, "slug"),
                               api::readString(server, "name").value_or(attemptProfile.city),
                               protocolOptions().issuedProtocolLabel(issued));
  if (!recent) return;
  setHomeState(
      [&] { selection_.recentConnections = recent->prependTo(selection_.recentConnections); });
  if (!env_.preferenceStore) return;
  try {
    // Saves the list already updated in memory, so after a failed write the entry is still there
    // for this session.
    ProfileStore(env_.preferenceStore).saveRecentConnections(selection_.recentConnections);
  } catch (const std::exception &) {
    addDiagnosticLog("warn", "Could not save the recent connection.");
  }
}

// Stores the server and protocol pair that Auto may prefer next time. The pair data must belong to
// this generation, and the store's history must not have moved on since the epoch was taken: with
// epoch 3 remembered and 4 current, nothing is written.
void HomePageState::rememberVerifiedAutoConnection(const NativeConnectAttempt &attempt,
                                                   int generation) {
  if (!attempt_.autoPairScope || !attempt.issuedProfile || !attempt_.autoPairStoreEpoch ||
      !isCurrentConnectionGeneration(generation) || attempt_.autoPairGeneration != generation ||
      *attempt_.autoPairStoreEpoch != AutoConnectionSuccessStore::historyGeneration()) {
    return;
  }
  const Json &response = attempt.issuedProfile->response;
  const std::optional<std::int64_t> serverId = api::readInt(api::member(response, "server"), "id");
  const std::optional<std::int64_t> protocolId =
      api::readInt(api::member(response, "protocol"), "id");
  if (!serverId || !protocolId || !env_.preferenceStore) return;
  try {
    AutoConnectionSuccessStore(env_.preferenceStore, env_.clock)
        .recordVerified(*attempt_.autoPairStoreEpoch, *protocolId, *attempt_.autoPairScope,
                        *serverId);
  } catch (const std::exception &) {
    addDiagnosticLog("warn", "Could not save verified Auto history.");
  }
}

// Drops the remembered Auto pair once it has failed. After a failed preparation there is no issued
// answer to compare, so attempt may be null and the pair is dropped outright. Otherwise the failed
// attempt must be that very pair: with server 7 and protocol 2 preferred, a failure on server 9
// changes nothing.
void HomePageState::forgetFailedAutoConnection(const NativeConnectAttempt *attempt, int generation,
                                               bool preparationFailed) {
  if (!attempt_.autoPairScope || !attempt_.autoPairStoreEpoch ||
      attempt_.autoPreferredPair.empty() || !isCurrentConnectionGeneration(generation) ||
      attempt_.autoPairGeneration != generation) {
    return;
  }
  if (!preparationFailed) {
    if (!attempt || !attempt->issuedProfile) return;
    const Json &response = attempt->issuedProfile->response;
    const auto serverId = api::readInt(api::member(response, "server"), "id");
    const auto protocolId = api::readInt(api::member(response, "protocol"), "id");
    if (serverId != api::readInt(attempt_.autoPreferredPair, "server_id") ||
        protocolId != api::readInt(attempt_.autoPreferredPair, "protocol_id")) {
      return;
    }
  }
  // Emptied before the store is touched, so the pair is out of use even if the removal fails, and
  // a second call returns at the first check.
  attempt_.autoPreferredPair = Json::object();
  if (!env_.preferenceStore) return;
  try {
    AutoConnectionSuccessStore(env_.preferenceStore, env_.clock)
        .remove(*attempt_.autoPairScope, *attempt_.autoPairStoreEpoch);
  } catch (const std::exception &) {
    addDiagnosticLog("warn", "Could not remove failed Auto history.");
  }
}

}  // namespace corvane::home
