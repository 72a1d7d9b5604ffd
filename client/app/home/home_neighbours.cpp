#include "client/app/home/home_neighbours.h"

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/protocols/protocol_labels.h"

namespace corvane::home {

namespace {

class ServiceConnectControlPlane final : public ConnectControlPlane {
 public:
  explicit ServiceConnectControlPlane(std::shared_ptr<api::ControlPlaneService> service)
      : service_(std::move(service)) {}

  QCoro::Task<api::IssuedProfile> issue(domain::VpnProfile profile, Json autoPreferredPair,
                                        Json clientPreferences, api::ClientKeyMap clientPrivateKeys,
                                        api::ClientKeyMap clientPublicKeys,
                                        std::optional<std::string> compatibilityCountry,
                                        Json features,
                                        std::optional<api::ControlPlaneProtocol> preferredProtocol,
                                        bool telemetryEnabled) override {
    return service_->issue(std::move(profile), std::move(autoPreferredPair),
                           std::move(clientPreferences), std::move(clientPrivateKeys),
                           std::move(clientPublicKeys), std::move(compatibilityCountry),
                           std::move(features), std::move(preferredProtocol), telemetryEnabled);
  }

  QCoro::Task<api::IssuedProfile> issueFallback(domain::VpnProfile profile,
                                                api::ConnectionFallbackCandidate candidate,
                                                Json clientPreferences,
                                                api::ClientKeyMap clientPrivateKeys,
                                                api::ClientKeyMap clientPublicKeys,
                                                std::optional<std::string> compatibilityCountry,
                                                Json features, bool telemetryEnabled) override {
    return service_->issueFallback(std::move(profile), std::move(candidate),
                                   std::move(clientPreferences), std::move(clientPrivateKeys),
                                   std::move(clientPublicKeys), std::move(compatibilityCountry),
                                   std::move(features), telemetryEnabled);
  }

  QCoro::Task<api::InternetVerificationResult> verifyInternetConnection(
      std::optional<std::string> preVpnAddress, api::CorvaneRequestCancellation cancellation,
      std::optional<api::CorvaneApiIdentity> identity, api::VerificationLog log,
      api::VerificationProgress progress, std::vector<api::InternetVerificationStep> steps,
      std::chrono::milliseconds alreadySpent) override {
    return api::verifyInternetConnection(std::move(preVpnAddress), std::move(cancellation),
                                         std::move(identity), std::move(log), std::move(progress),
                                         service_, std::move(steps), alreadySpent);
  }

  std::chrono::milliseconds worstCaseRequestDuration() const override {
    return service_->worstCaseRequestDuration();
  }

  std::string apiEnvironment() const override { return service_->apiEnvironment(); }

  std::optional<std::string> autoHistoryIdentityScope() override {
    return service_->autoHistoryIdentityScope();
  }

 private:
  std::shared_ptr<api::ControlPlaneService> service_;
};

}  // namespace

std::shared_ptr<ConnectControlPlane> ConnectControlPlane::over(
    std::shared_ptr<api::ControlPlaneService> service) {
  if (!service) return nullptr;
  return std::make_shared<ServiceConnectControlPlane>(std::move(service));
}

void HomeNeighbours::showMessage(const std::string &) {}
void HomeNeighbours::routeToImportConfig(const std::string &) {}

std::string HomeNeighbours::missingServerMessage(const HomePageState &) {
  return "Choose a location to connect.";
}

QCoro::Task<std::optional<UnavailableProtocolAction>> HomeNeighbours::showUnavailableProtocolDialog(
    bool) {
  co_return std::nullopt;
}

QCoro::Task<> HomeNeighbours::openProtocolSelector() {
  co_return;
}

QCoro::Task<bool> HomeNeighbours::showQuitDialog() {
  co_return false;
}

std::vector<ProtocolPreferenceOption> HomeNeighbours::protocolPreferenceOptions(
    const HomePageState &page, const domain::VpnProfile &profile) {
  return protocolPreferenceOptionsForProfile(page.selection().backendProtocols, &profile);
}

std::optional<ProtocolPreferenceOption> HomeNeighbours::selectedProtocolOptionForProfile(
    const HomePageState &page, const domain::VpnProfile &profile) {
  return home::selectedProtocolOptionForProfile(protocolPreferenceOptions(page, profile),
                                                page.settings().preferences);
}

bool HomeNeighbours::ensureSelectedProtocolAccessAllowsConnect(
    HomePageState &page, const ProtocolPreferenceOption &option, const domain::VpnProfile &) {
  const auto &access = option.backendProtocol.access;
  if (access.canConnect != false) return true;
  const std::string reason = access.reason.value_or("unavailable");
  page.addDiagnosticLog("warn", "Blocked " + option.label + " before connect: " + reason + ".");
  showMessage(protocolUnavailableMessage(reason));
  return false;
}

void HomeNeighbours::setDefaultProtocol(HomePageState &page,
                                        const std::optional<ProtocolPreferenceOption> &option) {
  page.setDefaultProtocol(option);
}

std::optional<api::ControlPlaneProtocol> HomeNeighbours::preferredBackendProtocolForConnect(
    const HomePageState &page) {
  const std::optional<VpnServer> server = page.resolveActiveServer();
  if (!server) return std::nullopt;
  const std::optional<ProtocolPreferenceOption> option =
      selectedProtocolOptionForProfile(page, server->profile);
  if (!option) return std::nullopt;
  return option->backendProtocol;
}

Json HomeNeighbours::effectiveConnectionPolicy(const HomePageState &page) {
  return home::effectiveConnectionPolicy(page.settings().preferences);
}

Json HomeNeighbours::effectiveDnsProtectionFeatures(const HomePageState &page) {
  return home::effectiveDnsProtectionFeatures(page.settings().preferences);
}

std::string HomeNeighbours::issuedProtocolLabel(const api::IssuedProfile &issued) {
  return home::issuedProtocolLabel(issued);
}

std::string HomeNeighbours::protocolUnavailableMessage(const std::string &reason) {
  return home::protocolUnavailableMessage(reason, ProtocolTexts::english());
}

std::string HomeNeighbours::connectedUsingMessage(const std::string &protocolLabel) {
  return "Connected using " + displayProtocolLabel(protocolLabel, ProtocolTexts::english()) + ".";
}

QCoro::Task<Json> HomeNeighbours::protocolTestContext(HomePageState &, domain::VpnProfile) {
  co_return Json::object();
}

QCoro::Task<> HomeNeighbours::recordProtocolTestActiveProfile(std::string) {
  co_return;
}
void HomeNeighbours::restoreVpnAfterProtocolTest(HomePageState &) {}
void HomeNeighbours::refreshOnForeground(HomePageState &) {}
QCoro::Task<domain::VpnConnectionSnapshot> HomeNeighbours::recoverAbandonedProtocolTest(
    HomePageState &, domain::VpnConnectionSnapshot snapshot) {
  const domain::VpnConnectionSnapshot kept = snapshot;
  co_return kept;
}
void HomeNeighbours::handleProtocolTestNetworkPathChange(
    HomePageState &, const std::optional<platform::VpnNetworkPathSnapshot> &,
    const platform::VpnNetworkPathSnapshot &) {}
void HomeNeighbours::startCatalogRefresh(HomePageState &page) {
  refreshBackendCatalog(page, CatalogRefreshOptions{});
}
void HomeNeighbours::refreshBackendCatalog(HomePageState &, CatalogRefreshOptions) {}
void HomeNeighbours::refreshServerCatalogIfDue(HomePageState &) {}
void HomeNeighbours::openSplitTunnelView(HomePageState &, SplitTunnelEditor) {}
void HomeNeighbours::clearConnectionEventQueue(HomePageState &) {}
void HomeNeighbours::reportSessionEndOnShutdown(HomePageState &) {}
void HomeNeighbours::detachConnectionEventReporter(HomePageState &) {}
void HomeNeighbours::setAppIconBadge(ConnectionStateType) {}
void HomeNeighbours::clearAppIconBadge() {}
void HomeNeighbours::pausePublicIpLookup(HomePageState &) {}
void HomeNeighbours::ensurePublicIpLookupForCurrentState(HomePageState &) {}
void HomeNeighbours::startServerLatencyProbes(HomePageState &page) {
  page.beginLatencyProbeRound();
}
void HomeNeighbours::reportConnectionEvent(const std::string &, const std::string &,
                                           std::optional<std::string>, std::optional<std::int64_t>,
                                           Json) {}
void HomeNeighbours::startApiHeartbeat(HomePageState &) {}
void HomeNeighbours::stopApiHeartbeat(HomePageState &) {}
void HomeNeighbours::attachConnectionEventReporter(HomePageState &,
                                                   std::shared_ptr<api::ControlPlaneService>) {}

}  // namespace corvane::home
