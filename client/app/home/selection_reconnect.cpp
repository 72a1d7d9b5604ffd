// A protocol or location change while a backend tunnel is wanted: the choice is saved, the
// running tunnel is stopped and confirmed down, and a new connect run takes the new choice.

#include <algorithm>

#include "client/app/home/home_page_state.h"
#include "client/app/home/native_connect_plan.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool isBlank(const std::string &text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

QCoro::Task<> HomePageState::selectProtocolPreference(
    std::optional<ProtocolPreferenceOption> option) {
  if (reconnect_.appExitInProgress || !mounted_) co_return;
  const RunGuard run = keepAlive();
  const std::optional<VpnServer> active = resolveActiveServer();
  // A reconnect follows only when all three hold: a tunnel is wanted, the active profile is tagged
  // as backend, and it carries no raw config of its own. Otherwise the choice is just saved.
  const bool backendTunnelWanted = connection_.wantsVpnConnected && active &&
                                   hasProfileTag(active->profile, "backend") &&
                                   isBlank(active->profile.rawConfig);
  std::vector<ProtocolPreferenceOption> offered;
  if (active) offered = protocolOptions().protocolPreferenceOptions(*this, active->profile);
  // Only a wanted backend tunnel makes an option that is not offered an error. Auto, the empty
  // option, passes without this check.
  if (backendTunnelWanted && option &&
      std::none_of(offered.begin(), offered.end(),
                   [&](const ProtocolPreferenceOption &each) { return each.key == option->key; })) {
    prompts().showMessage(settings_.texts.thisProtocolIsUnavailableForThis);
    co_return;
  }

  std::optional<ProtocolPreferenceOption> inForce;
  if (active) inForce = protocolOptions().selectedProtocolOptionForProfile(*this, active->profile);
  bool unchanged = false;
  if (option) {
    unchanged = inForce && inForce->key == option->key;
  } else {
    // Auto counts as unchanged only when no default is stored either. A stored default that does
    // not apply to the active profile leaves `inForce` empty, yet still has to be cleared.
    unchanged = !inForce && !settings_.preferences.defaultProtocolKey &&
                !settings_.preferences.defaultProtocol;
  }
  if (unchanged) {
    const bool pinsBackendProtocol =
        option && (option->backendProtocol.id || option->backendProtocol.slug);
    // The preference may already match while the running profile was issued on another protocol.
    // Choosing the same option again then goes on to reconnect instead of returning.
    const bool issuedOnAnother =
        pinsBackendProtocol && connection_.activeIssuedProfile &&
        !issuedUsesProtocol(*connection_.activeIssuedProfile, option->backendProtocol);
    if (!issuedOnAnother) co_return;
  }

  setDefaultProtocol(option);
  if (!backendTunnelWanted) co_return;
  const std::string label = option ? option->label : std::string("Auto");
  setHomeState([&] { connection_.pendingProtocolLabel = label; });
  // Named: GCC 12 destroys a temporary inside co_await's operand twice.
  std::string reason = "client_protocol_changed";
  co_await reconnectAfterSelectionChange(std::move(reason));
}

QCoro::Task<> HomePageState::reconnectAfterSelectionChange(std::string reason) {
  const RunGuard run = keepAlive();
  if (!settings_.capabilities.supportsLifecycle) {
    disconnectPreview();
    co_await connectPreview();
    co_return;
  }
  // Callers store the choice before coming here, so a change made while another is still stopping
  // the tunnel adds no second stop.
  if (connection_.selectionReconnectGeneration) co_return;

  const int generation = ++connection_.connectionGeneration;
  connection_.selectionReconnectGeneration = generation;
  // Clears the mark only if it is still this run's. If this run holds 5 and a later change has set
  // 7, the last release() below leaves 7 in place.
  const auto release = [this, generation] {
    if (connection_.selectionReconnectGeneration == generation)
      connection_.selectionReconnectGeneration.reset();
  };
  // Both running operations are cancelled before the token is replaced, because afterwards the old
  // connect token can no longer be reached from here.
  if (connection_.connectCancellation) connection_.connectCancellation->cancel();
  if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  connection_.connectCancellation = newCancellation();
  abandonConnectionAction();

  // Held instead of left to propagate, so the mark is released on failure too before the exception
  // goes on to the caller.
  std::exception_ptr failure;
  try {
    closeActiveIssuedProfile(reason);
    clearReconnectRetryState();
    cancelElapsedTimer();
    // The stop's snapshots belong to this change, not to a lost tunnel.
    attempt_.nativeAttemptActive = true;
    attempt_.fallbackCandidateActive = false;
    attempt_.fallbackCandidateLabel.reset();
    setHomeState([this] {
      connection_.connectionState = ConnectionStateType::connecting;
      connection_.elapsedSeconds = 0;
      connection_.connectedAt.reset();
      clearPublicIp();
    });

    const bool stopped = co_await disconnectBeforeFallback(generation);
    // The wait may outlast this change: a newer generation, or a user who no longer wants the
    // tunnel, ends the run without connecting or reporting.
    if (isCurrentConnectionGeneration(generation) && connection_.wantsVpnConnected) {
      if (stopped) {
        // Released before connecting, so a further change made during the connect is not turned
        // away by the check at the top.
        release();
        std::function<QCoro::Task<>()> action = [this] { return connectSelectedProfile(); };
        co_await runConnectionAction(std::move(action));
      } else {
        // Without confirmation that the old tunnel is down no new one is started; the attempt is
        // cleared and shown as an error.
        clearNativeConnectAttempt(generation);
        handleConnectionError("Could not confirm that the previous VPN tunnel stopped.");
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  release();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvane::home
