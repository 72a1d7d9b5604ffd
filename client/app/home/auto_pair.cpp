// The remembered Auto server and protocol pair sent with a connect: the scope the connect
// belongs to, and the pair last verified in that scope.

#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

// Every way out without a pair gives an empty object. Once the early checks pass, the scope is
// recorded in the attempt even with lookup false; only the reading of the store is skipped.
QCoro::Task<Json> HomePageState::autoPreferredPairForConnection(domain::VpnProfile profile,
                                                                int generation, bool lookup) {
  const std::shared_ptr<ConnectControlPlane> service = controlPlane_;
  if (!service || !hasProfileTag(profile, "backend")) co_return Json::object();
  const RunGuard run = keepAlive(generation);
  const std::optional<std::string> identityScope = service->autoHistoryIdentityScope();
  if (!identityScope) co_return Json::object();
  // Holds while this run is the current one and the history generation equals the one the attempt
  // noted, so a pair from a history that has since moved on is not sent.
  const auto stillValid = [this, &run] {
    return run.current() &&
           attempt_.autoPairStoreEpoch == AutoConnectionSuccessStore::historyGeneration();
  };
  if (!stillValid()) co_return Json::object();

  const std::optional<VpnServer> active = resolveActiveServer();
  // The resolved active server's profile sets the scope; the profile passed in stands in when no
  // server resolves.
  const domain::VpnProfile &scopeProfile = active ? active->profile : profile;
  attempt_.autoPairScope =
      autoConnectionSuccessScopeFor(service->apiEnvironment(), *identityScope, scopeProfile,
                                    settings_.preferences.connectionCompatibilityCountryCode);
  if (!lookup || !env_.preferenceStore) co_return Json::object();
  try {
    const std::optional<AutoConnectionSuccess> success =
        AutoConnectionSuccessStore(env_.preferenceStore, env_.clock)
            .lookup(*attempt_.autoPairScope);
    // Checked again after the lookup and before the attempt is written to, so an outdated run
    // leaves the attempt's pair as it was.
    if (success && stillValid()) {
      attempt_.autoPreferredPair = home::autoPreferredPair(success);
      co_return Json(attempt_.autoPreferredPair);
    }
  } catch (const std::exception &) {
    // A history that cannot be read sends no pair.
  }
  co_return Json::object();
}

std::string HomePageState::liveProtocolLabel() const {
  LiveProtocolLabelInputs inputs;
  inputs.selectionReconnectRunning = connection_.selectionReconnectGeneration.has_value();
  inputs.pendingProtocolLabel = connection_.pendingProtocolLabel;
  inputs.adoptedProtocolLabel = connection_.adoptedProtocolLabel;
  inputs.fallbackCandidateActive = attempt_.fallbackCandidateActive;
  inputs.fallbackCandidateLabel = attempt_.fallbackCandidateLabel;
  // Points into connection_ rather than at a copy, so the inputs must not outlive this call.
  inputs.activeIssuedProfile =
      connection_.activeIssuedProfile ? &*connection_.activeIssuedProfile : nullptr;
  inputs.connectingOrVerifying = connection_.connectionState == ConnectionStateType::connecting ||
                                 connection_.connectionState == ConnectionStateType::verifying;
  inputs.connectedOrReconnecting = connection_.connectionState == ConnectionStateType::connected ||
                                   connection_.connectionState == ConnectionStateType::reconnecting;
  if (const std::optional<VpnServer> server = resolveActiveServer()) {
    // Without an active server, or without an option for its profile, selectedOptionLabel keeps
    // its default.
    if (auto option =
            env_.protocolOptions->selectedProtocolOptionForProfile(*this, server->profile)) {
      inputs.selectedOptionLabel = option->label;
    }
  }
  // The home:: prefix picks the free function that takes the inputs; unqualified, the name would
  // find this member, which takes none.
  return home::liveProtocolLabel(inputs);
}

}  // namespace corvane::home
