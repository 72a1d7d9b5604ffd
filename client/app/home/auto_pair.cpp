// The remembered Auto server and protocol pair sent with a connect: the scope the connect
// belongs to, and the pair last verified in that scope.

#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

QCoro::Task<Json> HomePageState::autoPreferredPairForConnection(domain::VpnProfile profile,
                                                                int generation, bool lookup) {
  const std::shared_ptr<ConnectControlPlane> service = controlPlane;
  if (!service || !hasProfileTag(profile, "backend")) co_return Json::object();
  auto self = shared_from_this();
  const std::optional<std::string> identityScope = service->autoHistoryIdentityScope();
  if (!identityScope) co_return Json::object();
  const auto stillValid = [this, generation] {
    return isCurrentConnectionGeneration(generation) &&
           autoPairStoreEpoch == AutoConnectionSuccessStore::historyGeneration();
  };
  if (!stillValid()) co_return Json::object();

  const std::optional<VpnServer> active = resolveActiveServer();
  const domain::VpnProfile &scopeProfile = active ? active->profile : profile;
  autoPairScope =
      autoConnectionSuccessScopeFor(service->apiEnvironment(), *identityScope, scopeProfile,
                                    preferences.connectionCompatibilityCountryCode);
  if (!lookup || !env_.preferenceStore) co_return Json::object();
  try {
    const std::optional<AutoConnectionSuccess> success =
        AutoConnectionSuccessStore(env_.preferenceStore, env_.clock).lookup(*autoPairScope);
    if (success && stillValid()) {
      autoPreferredPair = home::autoPreferredPair(success);
      co_return Json(autoPreferredPair);
    }
  } catch (const std::exception &) {
    // A history that cannot be read sends no pair.
  }
  co_return Json::object();
}

std::string HomePageState::liveProtocolLabel() const {
  LiveProtocolLabelInputs inputs;
  inputs.selectionReconnectRunning = selectionReconnectGeneration.has_value();
  inputs.pendingProtocolLabel = pendingProtocolLabel;
  inputs.fallbackCandidateActive = fallbackCandidateActive;
  inputs.fallbackCandidateLabel = fallbackCandidateLabel;
  inputs.activeIssuedProfile = activeIssuedProfile ? &*activeIssuedProfile : nullptr;
  inputs.connectingOrVerifying = connectionState == ConnectionStateType::connecting ||
                                 connectionState == ConnectionStateType::verifying;
  inputs.connectedOrReconnecting = connectionState == ConnectionStateType::connected ||
                                   connectionState == ConnectionStateType::reconnecting;
  if (const std::optional<VpnServer> server = resolveActiveServer()) {
    if (auto option = env_.neighbours->selectedProtocolOptionForProfile(*this, server->profile)) {
      inputs.selectedOptionLabel = option->label;
    }
  }
  return home::liveProtocolLabel(inputs);
}

}  // namespace corvane::home
