// One connect run from the user's press to a verified tunnel: server and protocol checks,
// the VPN permission, the connect plan, the native attempt, the backend's fallback
// candidates and, after the last, the terminal failure.

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

// Decides whether the run may go on with the protocol wanted for this profile. A given option is
// judged by its access alone; otherwise the stored default is looked up, and the user is asked
// only when this profile does not offer it.
QCoro::Task<bool> HomePageState::ensureSelectedProtocolAvailableForProfile(
    domain::VpnProfile profile, std::optional<ProtocolPreferenceOption> option) {
  if (option)
    co_return protocolOptions().ensureSelectedProtocolAccessAllowsConnect(*this, *option, profile);
  // Profiles without the backend tag, and users with no default protocol, have nothing to check.
  if (!hasProfileTag(profile, "backend") ||
      (!settings_.preferences.defaultProtocolKey && !settings_.preferences.defaultProtocol)) {
    co_return true;
  }
  const std::optional<ProtocolPreferenceOption> found =
      protocolOptions().selectedProtocolOptionForProfile(*this, profile);
  if (found)
    co_return protocolOptions().ensureSelectedProtocolAccessAllowsConnect(*this, *found, profile);

  const RunGuard run = keepAlive();
  addDiagnosticLog("warn", "Selected protocol is not available for " + profile.city + ".");
  const bool offerChooseAnother =
      !protocolOptions().protocolPreferenceOptions(*this, profile).empty();
  const std::optional<UnavailableProtocolAction> answer =
      co_await prompts().showUnavailableProtocolDialog(offerChooseAnother);
  // A closed dialog without an answer counts as a refusal to connect.
  if (!mounted_ || !answer) co_return false;
  if (*answer == UnavailableProtocolAction::useAuto) {
    addDiagnosticLog("info", "Using Auto protocol for the selected location.");
    // Clearing the default makes the choice last: later runs find no default protocol and pass the
    // early check above without asking again.
    protocolOptions().setDefaultProtocol(*this, std::nullopt);
    co_return true;
  }
  // Opening the selector ends this run even if the user picks something there, as the caller
  // aborts on false.
  co_await prompts().openProtocolSelector();
  co_return false;
}

bool HomePageState::allowProtocolPreferenceSelection(const ProtocolPreferenceOption &option) {
  const auto &access = option.backendProtocol.access;
  if (access.canConnect == false) {
    prompts().showMessage(
        prompts().protocolUnavailableMessage(access.reason.value_or("unavailable")));
    return false;
  }
  return true;
}

// Plays a connection without calling the platform, for devices whose capabilities lack lifecycle
// support. It takes a new generation like a real run, so work from an earlier run turns stale.
QCoro::Task<> HomePageState::connectPreview() {
  const RunGuard run = keepAlive();
  const int generation = ++connection_.connectionGeneration;
  connection_.wantsVpnConnected = true;
  setHomeState([this] {
    captureInsecurePublicIpBeforeConnect();
    connection_.connectionState = ConnectionStateType::connecting;
    connection_.elapsedSeconds = 0;
    connection_.connectedAt.reset();
    clearPublicIp();
  });
  co_await clock()->sleep(kPreviewConnectDelay);
  // The state may have changed during the sleep, so both the generation and the wish to be
  // connected must still hold before connected is shown.
  if (!isCurrentConnectionGeneration(generation) || !connection_.wantsVpnConnected) co_return;
  setHomeState([this] {
    connection_.connectionState = ConnectionStateType::connected;
    connection_.connectedAt = clock()->now();
    connection_.elapsedSeconds = 0;
  });
  startElapsedTimer();
  catalogue().ensurePublicIpLookupForCurrentState(*this);
}

// Runs the whole connect under one generation number. After each suspension the number is compared
// again, and a run that has been replaced returns without touching shared state, since that now
// belongs to its successor. Failures either fall out of the candidate loop or are caught and
// handled at the end.
QCoro::Task<> HomePageState::connectSelectedProfile(
    std::optional<ProtocolPreferenceOption> protocolOverride,
    std::optional<VpnServer> serverOverride) {
  const RunGuard run = keepAlive();
  const int generation = ++connection_.connectionGeneration;
  attempt_.autoPairScope.reset();
  attempt_.autoPreferredPair = Json::object();
  attempt_.autoPairGeneration = generation;
  attempt_.autoPairStoreEpoch = AutoConnectionSuccessStore::historyGeneration();
  // The old token is cancelled before it is replaced; once overwritten, waits of the previous run
  // that hang on it could no longer be reached from here.
  if (connection_.connectCancellation) connection_.connectCancellation->cancel();
  connection_.connectCancellation = newCancellation();
  connection_.wantsVpnConnected = true;
  attempt_.fallbackCandidateActive = false;
  attempt_.fallbackCandidateLabel.reset();
  if (connection_.connectionState != ConnectionStateType::reconnecting)
    reconnect_.reconnectPending = false;

  // An explicit server wins over the active selection. It is called twice, before and after the
  // connecting state is published, so the run uses the selection as it stands at the second call.
  const auto resolve = [&]() -> std::optional<VpnServer> {
    if (serverOverride) return serverOverride;
    return resolveActiveServer();
  };
  const auto importText = [](const VpnServer &server) {
    return "Import a manual VPN config for " + server.profile.city + " before connecting.";
  };

  std::optional<VpnServer> server = resolve();
  // Connecting has not been shown yet, so withdrawing the wish and the attempt is enough here. The
  // same checks further down go through abortPendingConnect instead.
  if (!server) {
    connection_.wantsVpnConnected = false;
    clearNativeConnectAttempt(generation);
    prompts().showMessage(prompts().missingServerMessage(*this));
    co_return;
  }
  if (!canConnectProfile(server->profile)) {
    connection_.wantsVpnConnected = false;
    clearNativeConnectAttempt(generation);
    prompts().routeToImportConfig(importText(*server));
    co_return;
  }

  setHomeState([this] {
    captureInsecurePublicIpBeforeConnect();
    connection_.connectionState = ConnectionStateType::connecting;
    connection_.elapsedSeconds = 0;
    clearPublicIp();
  });
  addDiagnosticLog("info", "Connection requested for " + server->displayName() + ".");

  server = resolve();
  if (!server) {
    abortPendingConnect(generation);
    prompts().showMessage(prompts().missingServerMessage(*this));
    co_return;
  }
  if (!canConnectProfile(server->profile)) {
    abortPendingConnect(generation);
    prompts().routeToImportConfig(importText(*server));
    co_return;
  }
  const domain::VpnProfile profile = server->profile;

  addDiagnosticLog("debug", "Checking the selected protocol.");
  // A pin needs both a pending protocol label and a stored default. A pinned run ignores
  // protocolOverride and fails if no option of this profile has the stored key, rather than
  // quietly using another protocol.
  const bool pinned =
      connection_.pendingProtocolLabel &&
      (settings_.preferences.defaultProtocolKey || settings_.preferences.defaultProtocol);
  std::optional<ProtocolPreferenceOption> chosen;
  if (pinned) {
    for (ProtocolPreferenceOption &option :
         protocolOptions().protocolPreferenceOptions(*this, profile)) {
      if (settings_.preferences.defaultProtocolKey &&
          option.key == *settings_.preferences.defaultProtocolKey) {
        chosen = std::move(option);
        break;
      }
    }
    if (!chosen) {
      handleConnectionError("This protocol is unavailable for this location.");
      co_return;
    }
  } else {
    chosen = protocolOverride;
  }

  const bool available = co_await ensureSelectedProtocolAvailableForProfile(profile, chosen);
  // The generation is checked before the answer: the dialog may have stayed open while another run
  // began, and a stale refusal must not abort that one.
  if (!isCurrentConnectionGeneration(generation)) co_return;
  if (!available) {
    abortPendingConnect(generation);
    co_return;
  }

  beginNativeConnectAttempt(generation);
  const bool permitted = co_await platform().requestVpnPermission();
  addDiagnosticLog("debug",
                   std::string("VPN permission result: ") + (permitted ? "true" : "false") + ".");
  if (!isCurrentConnectionGeneration(generation)) co_return;
  if (!permitted) {
    // A refusal during a protocol switch is shown as a failure, while in an ordinary connect it
    // returns quietly to disconnected.
    if (connection_.pendingProtocolLabel) {
      handleConnectionError("VPN permission was not granted.");
    } else {
      setHomeState([this] {
        connection_.wantsVpnConnected = false;
        connection_.connectionState = ConnectionStateType::disconnected;
        clearPublicIp();
      });
      clearNativeConnectAttempt(generation);
    }
    co_return;
  }

  std::optional<api::ControlPlaneProtocol> chosenProtocol;
  if (chosen) chosenProtocol = chosen->backendProtocol;
  // The chosen protocol shapes the first plan in both cases, but only a pinned one binds the
  // fallbacks. With a mere override, a candidate using a different protocol is still acceptable.
  std::optional<api::ControlPlaneProtocol> fallbackPin;
  if (pinned) fallbackPin = chosenProtocol;

  // C++ does not allow co_await inside a catch handler, so the error is kept here and dealt with
  // after the try block.
  std::exception_ptr runError;
  try {
    const std::optional<NativeConnectPlan> plan =
        co_await nativeConnectPlanForProfile(profile, generation, chosenProtocol, pinned);
    if (!plan || !isCurrentConnectionGeneration(generation)) co_return;

    const std::size_t candidateCount = plan->fallback ? plan->fallback->candidates.size() : 0;
    std::string protocolText = "node preparation failed";
    std::string city = profile.city;
    if (plan->attempt) {
      protocolText = std::string(domain::memberName(plan->attempt->profile.protocol));
      city = plan->attempt->profile.city;
    }
    addDiagnosticLog("debug", "Connect plan ready: " + protocolText + " for " + city + ", " +
                                  std::to_string(candidateCount) + " fallback candidates.");

    // A plan may come without an attempt when preparation failed. The loop then skips connecting
    // and goes straight to the candidates, or to the plan's failure message if there are none.
    std::optional<NativeConnectAttempt> attempt = plan->attempt;
    std::string failure = plan->failureMessage.value_or("VPN connection failed.");
    std::size_t index = 0;
    // Each round connects the current attempt, then prepares the next candidate. With two
    // candidates, the planned attempt fails at index 0, candidate 0 at index 1 and candidate 1 at
    // index 2, where 2 >= 2 leaves the loop with the last failure text.
    while (true) {
      if (!mounted_ || !isCurrentConnectionGeneration(generation)) co_return;
      if (attempt) {
        const std::optional<std::string> result =
            co_await connectNativeAttempt(*attempt, generation);
        if (!mounted_ || !isCurrentConnectionGeneration(generation)) co_return;
        if (protocolTest_.protocolTestCancellation &&
            protocolTest_.protocolTestCancellation->isCancelled())
          co_return;
        // No failure text means there is nothing to fall back from, so the run ends here.
        if (!result) co_return;
        failure = *result;
        forgetFailedAutoConnection(&*attempt, generation);
        std::optional<api::IssuedProfile> closed = std::move(connection_.activeIssuedProfile);
        // A moved-from optional still holds a value, so it needs an explicit reset; otherwise the
        // closed profile would still look active.
        connection_.activeIssuedProfile.reset();
        if (closed && !closed->profileId.empty()) {
          stopApiHeartbeat();
          telemetry().reportConnectionEvent(closed->profileId, "connection_failed", failure,
                                            std::nullopt, Json::object());
        }
      }
      if (!plan->fallback || index >= candidateCount) break;

      addDiagnosticLog("warn", "Connection candidate failed. Trying the next backend candidate.");
      const api::ConnectionFallbackCandidate candidate = plan->fallback->candidates[index];
      // The label is set before the waits below, so the screen can name the candidate while the
      // old tunnel is still being stopped.
      setHomeState([&] {
        attempt_.fallbackCandidateActive = true;
        attempt_.fallbackCandidateLabel = fallbackProtocolLabel(candidate);
      });
      const bool network = co_await waitForUnderlyingNetwork(generation);
      if (!network) co_return;
      const bool stopped = co_await disconnectBeforeFallback(generation);
      // A new candidate must not start over a tunnel that may still be up. If the run is current,
      // this ends the loop and leads to the terminal disconnect, whatever candidates remain.
      if (!stopped) {
        if (!isCurrentConnectionGeneration(generation)) co_return;
        failure = "Could not confirm that the previous VPN tunnel stopped.";
        break;
      }
      if (!isCurrentConnectionGeneration(generation)) co_return;
      // Advanced before issuing, so a candidate that cannot be prepared is used up too and the
      // loop cannot retry it forever. For the first candidate index becomes 1, the call below
      // passes 0, and the log says candidate 1.
      ++index;

      std::exception_ptr issueError;
      std::optional<NativeConnectAttempt> next;
      try {
        next = co_await issueFallbackConnectAttempt(*plan->fallback, static_cast<int>(index) - 1,
                                                    generation, fallbackPin);
      } catch (...) {
        issueError = std::current_exception();
      }
      if (issueError) {
        // Reported before the generation check, so a failed preparation is passed on even when the
        // run has since been replaced.
        if (const auto *preparation =
                classifyError(issueError).as<api::ConnectionProfilePreparationException>()) {
          reportFailedNodePreparation(*preparation, generation);
        }
        if (!isCurrentConnectionGeneration(generation)) co_return;
        // An error that is not transient goes to the outer catch and gives up the remaining
        // candidates; a transient one costs only this candidate.
        if (!api::isTransientConnectionProfileError(issueError)) std::rethrow_exception(issueError);
        failure = connectionProfileErrorMessage(issueError);
        if (const std::optional<std::string> detail = unusableAnswerDetail(issueError)) {
          addDiagnosticLog("warn", "The backend's answer could not be used: " + *detail);
        }
        addDiagnosticLog("warn", "Backend candidate " + std::to_string(index) +
                                     " could not be prepared: " + errorTypeName(issueError) + ".");
        // Without this, the next round would connect the attempt that has already failed.
        attempt.reset();
        continue;
      }
      if (!next) co_return;
      attempt = std::move(next);
    }

    if (!isCurrentConnectionGeneration(generation)) co_return;
    // While reconnecting with no reachable network, the run leaves the state as it is and shows no
    // terminal failure.
    if (connection_.connectionState == ConnectionStateType::reconnecting && network_.networkPath &&
        !network_.networkPath->isReachable) {
      co_return;
    }
    // The tunnel is stopped before the failure is shown. The generation is checked again
    // afterwards because a new run may have begun during that wait.
    co_await disconnectAfterTerminalConnectFailure(generation, failure);
    if (isCurrentConnectionGeneration(generation)) {
      clearNativeConnectAttempt(generation);
      handleConnectionError(failure);
    }
    co_return;
  } catch (...) {
    runError = std::current_exception();
  }

  if (!isCurrentConnectionGeneration(generation)) co_return;
  // Reconnecting gets the first say: if it takes over, the attempt is not cleared and no failure
  // is shown.
  const bool reconnecting = co_await maybeEnterReconnectingAfterError(runError, generation);
  if (reconnecting) co_return;
  clearNativeConnectAttempt(generation);
  if (const std::optional<std::string> detail = unusableAnswerDetail(runError)) {
    addDiagnosticLog("warn", "The backend's answer could not be used: " + *detail);
  }
  // The platform's own text is preferred, with the general profile message for errors that have
  // none.
  if (const std::optional<std::string> platformText = platformFailureText(runError)) {
    handleConnectionError(*platformText);
  } else {
    handleConnectionError(connectionProfileErrorMessage(runError));
  }
}

}  // namespace corvane::home
