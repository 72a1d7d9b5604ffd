/*
 * Supplies the plain behaviour of the parts the home page talks to: a control plane that forwards
 * to the shared API service, protocol choices computed from the page's settings, and prompts,
 * telemetry, catalogue, badge and test hooks that mostly do nothing or return a neutral answer.
 * Protocol choices start from the page's backend protocols and a server profile, are narrowed by
 * the stored preferences, and end as the protocol to request or as a refusal before connecting.
 * State lives in the page passed to each call; the control plane wrapper alone holds something,
 * its service pointer.
 */
#include "client/app/home/home_neighbours.h"

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/protocols/protocol_labels.h"

namespace corvane::home {

namespace {

// Adapts the API service to the interface the connect flow uses. It adds no logic, retries or
// error handling, so results and failures are those of the service.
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
    // Hands back the service's task directly instead of awaiting it, so there is no coroutine
    // frame here that would keep this wrapper or service_ alive until the task ends. The arguments
    // were taken by value and are moved on, which leaves them unusable after this call.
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
    // The api:: prefix is required, because the bare name would find this member and not the free
    // function. service_ is passed without std::move since later calls on this object still need
    // it.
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
  // Not null when the object is built through over(), which the forwarding methods rely on as they
  // dereference it unchecked.
  std::shared_ptr<api::ControlPlaneService> service_;
};

}  // namespace

std::shared_ptr<ConnectControlPlane> ConnectControlPlane::over(
    std::shared_ptr<api::ControlPlaneService> service) {
  // No service gives no control plane, so callers have to test the result for null before using
  // it.
  if (!service) return nullptr;
  return std::make_shared<ServiceConnectControlPlane>(std::move(service));
}

void HomePrompts::showMessage(const std::string &) {}
void HomePrompts::routeToImportConfig(const std::string &) {}

std::string HomePrompts::missingServerMessage(const HomePageState &) {
  return "Choose a location to connect.";
}

// An empty result means that no action was chosen; the flag is ignored and nothing is displayed.
QCoro::Task<std::optional<UnavailableProtocolAction>> HomePrompts::showUnavailableProtocolDialog(
    bool) {
  co_return std::nullopt;
}

QCoro::Task<> HomePrompts::openProtocolSelector() {
  // The co_return is what turns this empty body into a coroutine; without it the function would
  // return no task for the caller to await.
  co_return;
}

QCoro::Task<bool> HomePrompts::showQuitDialog() {
  // Answers that quitting was not confirmed, without asking.
  co_return false;
}

std::vector<ProtocolPreferenceOption> HomeProtocolOptions::protocolPreferenceOptions(
    const HomePageState &page, const domain::VpnProfile &profile) {
  // The profile is passed by address, so it has to outlive the call.
  return protocolPreferenceOptionsForProfile(page.selection().backendProtocols, &profile);
}

std::optional<ProtocolPreferenceOption> HomeProtocolOptions::selectedProtocolOptionForProfile(
    const HomePageState &page, const domain::VpnProfile &profile) {
  // Builds the option list for this profile first and then picks from it by the stored
  // preferences. The home:: prefix reaches the free function, which the member of the same name
  // would otherwise hide.
  return home::selectedProtocolOptionForProfile(protocolPreferenceOptions(page, profile),
                                                page.settings().preferences);
}

// Gate before connecting: true lets the attempt continue, false means it was refused and both the
// log and the prompts have been told. The profile plays no part in the decision.
bool HomeProtocolOptions::ensureSelectedProtocolAccessAllowsConnect(
    HomePageState &page, const ProtocolPreferenceOption &option, const domain::VpnProfile &) {
  const auto &access = option.backendProtocol.access;
  // Only a value that compares equal to false blocks; the test is written this way round so that
  // anything else passes.
  if (access.canConnect != false) return true;
  // A refusal without a reason still needs a word for the log and the message. An option labelled
  // "X" would log "Blocked X before connect: unavailable."
  const std::string reason = access.reason.value_or("unavailable");
  page.addDiagnosticLog("warn", "Blocked " + option.label + " before connect: " + reason + ".");
  page.prompts().showMessage(page.prompts().protocolUnavailableMessage(reason));
  return false;
}

void HomeProtocolOptions::setDefaultProtocol(
    HomePageState &page, const std::optional<ProtocolPreferenceOption> &option) {
  page.setDefaultProtocol(option);
}

// Empty in two cases: no active server can be resolved, or the preferences select no option for
// that server's profile. Otherwise the backend's own protocol record is returned, without the
// label and other display data around it.
std::optional<api::ControlPlaneProtocol> HomeProtocolOptions::preferredBackendProtocolForConnect(
    const HomePageState &page) {
  const std::optional<VpnServer> server = page.resolveActiveServer();
  if (!server) return std::nullopt;
  const std::optional<ProtocolPreferenceOption> option =
      selectedProtocolOptionForProfile(page, server->profile);
  if (!option) return std::nullopt;
  return option->backendProtocol;
}

Json HomeProtocolOptions::effectiveConnectionPolicy(const HomePageState &page) {
  // Qualified so that the call reaches the free function taking preferences; inside the class the
  // bare name means this member, which takes a page.
  return home::effectiveConnectionPolicy(page.settings().preferences);
}

Json HomeProtocolOptions::effectiveDnsProtectionFeatures(const HomePageState &page) {
  return home::effectiveDnsProtectionFeatures(page.settings().preferences);
}

std::string HomeProtocolOptions::issuedProtocolLabel(const api::IssuedProfile &issued) {
  return home::issuedProtocolLabel(issued);
}

std::string HomePrompts::protocolUnavailableMessage(const std::string &reason) {
  // The wording is fixed to the English texts, whatever language the page uses.
  return home::protocolUnavailableMessage(reason, ProtocolTexts::english());
}

std::string HomePrompts::connectedUsingMessage(const std::string &protocolLabel) {
  // The label is converted to its display form before it enters the sentence, so callers pass the
  // raw one.
  return "Connected using " + displayProtocolLabel(protocolLabel, ProtocolTexts::english()) + ".";
}

QCoro::Task<Json> HomeProtocolTestHooks::protocolTestContext(HomePageState &, domain::VpnProfile) {
  // An empty object rather than null, so code that reads fields from the context still finds an
  // object.
  co_return Json::object();
}

QCoro::Task<> HomeProtocolTestHooks::recordProtocolTestActiveProfile(std::string) {
  co_return;
}
void HomeProtocolTestHooks::restoreVpnAfterProtocolTest(HomePageState &) {}
void HomeCatalogue::refreshOnForeground(HomePageState &) {}
// Recovers nothing: the snapshot comes back with the same content and the page is left alone, so a
// caller can continue with the result as if no test had been abandoned.
QCoro::Task<domain::VpnConnectionSnapshot> HomeProtocolTestHooks::recoverAbandonedProtocolTest(
    HomePageState &, domain::VpnConnectionSnapshot snapshot) {
  const domain::VpnConnectionSnapshot kept = snapshot;
  co_return kept;
}
void HomeProtocolTestHooks::handleProtocolTestNetworkPathChange(
    HomePageState &, const std::optional<platform::VpnNetworkPathSnapshot> &,
    const platform::VpnNetworkPathSnapshot &) {}
// Goes through refreshBackendCatalog with default options, so replacing that one method changes
// both ways in. With the empty body below, starting a refresh has no effect.
void HomeCatalogue::startCatalogRefresh(HomePageState &page) {
  refreshBackendCatalog(page, CatalogRefreshOptions{});
}
void HomeCatalogue::refreshBackendCatalog(HomePageState &, CatalogRefreshOptions) {}
void HomeCatalogue::refreshServerCatalogIfDue(HomePageState &) {}
void HomePrompts::openSplitTunnelView(HomePageState &, SplitTunnelEditor) {}
void HomeTelemetry::clearConnectionEventQueue(HomePageState &) {}
void HomeTelemetry::reportSessionEndOnShutdown(HomePageState &) {}
void HomeTelemetry::detachConnectionEventReporter(HomePageState &) {}
void HomeBadge::setAppIconBadge(ConnectionStateType) {}
void HomeBadge::clearAppIconBadge() {}
void HomeCatalogue::pausePublicIpLookup(HomePageState &) {}
void HomeCatalogue::ensurePublicIpLookupForCurrentState(HomePageState &) {}
void HomeCatalogue::startServerLatencyProbes(HomePageState &page) {
  // Unlike the empty methods around it, this one changes the page: it opens a probe round, though
  // no probe is sent from here.
  page.beginLatencyProbeRound();
}
// The event and its details are dropped, not queued, so nothing can be sent later.
void HomeTelemetry::reportConnectionEvent(const std::string &, const std::string &,
                                          std::optional<std::string>, std::optional<std::int64_t>,
                                          Json) {}
void HomeTelemetry::startApiHeartbeat(HomePageState &) {}
void HomeTelemetry::stopApiHeartbeat(HomePageState &) {}
void HomeTelemetry::attachConnectionEventReporter(HomePageState &,
                                                  std::shared_ptr<api::ControlPlaneService>) {}

}  // namespace corvane::home
