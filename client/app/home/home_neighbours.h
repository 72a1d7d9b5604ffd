#pragma once

// What the connect state machine asks of the rest of the home page: the control plane's
// issue and verification calls, and one small interface per role of its neighbours
// (prompts, protocol options, telemetry, catalogue and probes, protocol test, badge).
// Each has a plain default so the state machine runs (and is tested) without the screens
// and the parts of the page that are built elsewhere.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/control_plane/visitor_checks.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/connection_state.h"
#include "client/app/home/protocols/protocol_preference_option.h"
#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/vpn_domain/vpn_connection_snapshot.h"
#include "client/vpn_domain/vpn_profile.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"

namespace corvane::api {
class ControlPlaneService;
}

namespace corvane::home {

using Json = nlohmann::ordered_json;
class HomePageState;

// The control plane as the connect road uses it.
class ConnectControlPlane {
 public:
  virtual ~ConnectControlPlane() = default;

  virtual QCoro::Task<api::IssuedProfile> issue(
      domain::VpnProfile profile, Json autoPreferredPair, Json clientPreferences,
      api::ClientKeyMap clientPrivateKeys, api::ClientKeyMap clientPublicKeys,
      std::optional<std::string> compatibilityCountry, Json features,
      std::optional<api::ControlPlaneProtocol> preferredProtocol, bool telemetryEnabled) = 0;
  virtual QCoro::Task<api::IssuedProfile> issueFallback(
      domain::VpnProfile profile, api::ConnectionFallbackCandidate candidate,
      Json clientPreferences, api::ClientKeyMap clientPrivateKeys,
      api::ClientKeyMap clientPublicKeys, std::optional<std::string> compatibilityCountry,
      Json features, bool telemetryEnabled) = 0;
  // Never fails; every outcome is a result.
  virtual QCoro::Task<api::InternetVerificationResult> verifyInternetConnection(
      std::optional<std::string> preVpnAddress, api::CorvaneRequestCancellation cancellation,
      std::optional<api::CorvaneApiIdentity> identity, api::VerificationLog log,
      api::VerificationProgress progress, std::vector<api::InternetVerificationStep> steps,
      std::chrono::milliseconds alreadySpent) = 0;
  // The API client's request time-out times its number of base addresses.
  virtual std::chrono::milliseconds worstCaseRequestDuration() const = 0;
  // Where remembered Auto successes belong: the API environment and the identity's scope
  // (none without an identity).
  virtual std::string apiEnvironment() const { return {}; }
  virtual std::optional<std::string> autoHistoryIdentityScope() { return std::nullopt; }

  // The application's control-plane service behind this seam.
  static std::shared_ptr<ConnectControlPlane> over(
      std::shared_ptr<api::ControlPlaneService> service);
};

// How a catalogue refresh runs: whether it refreshes the API addresses first, shows the
// stored catalogue while it waits, insists on the account's identity, and runs unseen.
struct CatalogRefreshOptions {
  bool refreshApiConfig = true;
  bool showCachedCatalog = true;
  bool requireAccountIdentity = false;
  bool background = false;
};

// What the split-tunnel editor is opened with; `save` stores an edited list (and fails when
// the write is refused), `resolve` looks a host-name rule up afresh.
struct SplitTunnelEditor {
  std::vector<SplitTunnelRule> rules;
  bool killSwitch = false;
  std::function<QCoro::Task<SplitTunnelRule>(SplitTunnelRule)> resolve;
  std::function<QCoro::Task<>(std::vector<SplitTunnelRule>)> save;
};

// The answer of the dialog shown when the default protocol is not offered by a location.
enum class UnavailableProtocolAction { useAuto, chooseProtocol };

// The rest of the page, by role. Every member has a harmless default, so a page built
// without one of them runs (and is tested) with that role doing nothing.

// Page messages, the dialogs the controller waits on, and the texts it shows.
class HomePrompts {
 public:
  virtual ~HomePrompts() = default;

  virtual void showMessage(const std::string &text);
  // Closes the server list and shows the text.
  virtual void routeToImportConfig(const std::string &text);
  // The text shown when no server can be resolved for the selection.
  virtual std::string missingServerMessage(const HomePageState &page);
  virtual QCoro::Task<std::optional<UnavailableProtocolAction>> showUnavailableProtocolDialog(
      bool offerChooseAnother);
  // Completes once the picker has closed.
  virtual QCoro::Task<> openProtocolSelector();
  // "Quit CorvaneVPN?": true for "Disconnect and quit"; "Keep CorvaneVPN open" or a
  // dismissed dialog is false.
  virtual QCoro::Task<bool> showQuitDialog();
  // Opens the split-tunnel dialog.
  virtual void openSplitTunnelView(HomePageState &page, SplitTunnelEditor editor);
  // The text shown once a protocol switch has connected on the protocol named.
  virtual std::string connectedUsingMessage(const std::string &protocolLabel);
  // The text for a protocol the backend refuses, by the access reason.
  virtual std::string protocolUnavailableMessage(const std::string &reason);
};

// Protocol options of a location, the one in force, and what a connect sends with them.
class HomeProtocolOptions {
 public:
  virtual ~HomeProtocolOptions() = default;

  virtual std::vector<ProtocolPreferenceOption> protocolPreferenceOptions(
      const HomePageState &page, const domain::VpnProfile &profile);
  virtual std::optional<ProtocolPreferenceOption> selectedProtocolOptionForProfile(
      const HomePageState &page, const domain::VpnProfile &profile);
  // False (after telling the user why, through the page's prompts) when the backend forbids
  // connecting with the option.
  virtual bool ensureSelectedProtocolAccessAllowsConnect(HomePageState &page,
                                                         const ProtocolPreferenceOption &option,
                                                         const domain::VpnProfile &profile);
  // Saves the option (none for Auto) as the default protocol.
  virtual void setDefaultProtocol(HomePageState &page,
                                  const std::optional<ProtocolPreferenceOption> &option);
  // The backend protocol of the option in force for the active server; none for Auto.
  virtual std::optional<api::ControlPlaneProtocol> preferredBackendProtocolForConnect(
      const HomePageState &page);
  // Sent with every connection-profile request.
  virtual Json effectiveConnectionPolicy(const HomePageState &page);
  // ad_blocker, tracker_blocker, malware_shield, family_filter.
  virtual Json effectiveDnsProtectionFeatures(const HomePageState &page);
  virtual std::string issuedProtocolLabel(const api::IssuedProfile &issued);
};

// The session's connection events and the heartbeat.
class HomeTelemetry {
 public:
  virtual ~HomeTelemetry() = default;

  // Queues one session event (the telemetry gate is the implementer's).
  virtual void reportConnectionEvent(const std::string &profileId, const std::string &type,
                                     std::optional<std::string> failureReason,
                                     std::optional<std::int64_t> durationSeconds, Json metadata);
  virtual void startApiHeartbeat(HomePageState &page);
  virtual void stopApiHeartbeat(HomePageState &page);
  // Sends the queued session events through this service from now on; called at start-up
  // and whenever the page's control plane is replaced. May be given null (no service).
  virtual void attachConnectionEventReporter(HomePageState &page,
                                             std::shared_ptr<api::ControlPlaneService> service);
  // Drops every session event not yet sent (telemetry was switched off).
  virtual void clearConnectionEventQueue(HomePageState &page);
  // Teardown: queues the closing event of the page's session (taking its issued profile),
  // then, after the control plane is closed, stops delivery; queued events stay stored.
  virtual void reportSessionEndOnShutdown(HomePageState &page);
  virtual void detachConnectionEventReporter(HomePageState &page);
};

// The catalogue refresh, the public-address display and the latency probes.
class HomeCatalogue {
 public:
  virtual ~HomeCatalogue() = default;

  // Start-up's last step: the first catalogue refresh with the page's new control plane,
  // not waited for. By default a refreshBackendCatalog with the default options.
  virtual void startCatalogRefresh(HomePageState &page);
  // The server list opened: refreshes the catalogue when it is due, not waited for.
  virtual void refreshServerCatalogIfDue(HomePageState &page);
  // Starts a catalogue refresh with the page's control plane, not waited for.
  virtual void refreshBackendCatalog(HomePageState &page, CatalogRefreshOptions options);
  // Foreground return: API addresses, catalogue or account access refresh.
  virtual void refreshOnForeground(HomePageState &page);
  virtual void pausePublicIpLookup(HomePageState &page);
  virtual void ensurePublicIpLookupForCurrentState(HomePageState &page);
  // A new round of probes; by default only the page's probe round moves on.
  virtual void startServerLatencyProbes(HomePageState &page);
};

// What the protocol test's run asks of the connect road.
class HomeProtocolTestHooks {
 public:
  virtual ~HomeProtocolTestHooks() = default;

  // The protocol test's context sent with an Auto issue (it reads stores and asks the
  // control plane, so it is awaited); empty by default.
  virtual QCoro::Task<Json> protocolTestContext(HomePageState &page, domain::VpnProfile profile);
  // Marks the protocol test's tunnel before it is handed to the platform.
  virtual QCoro::Task<> recordProtocolTestActiveProfile(std::string profileId);
  // The protocol test brings the user's tunnel back after the application returned.
  virtual void restoreVpnAfterProtocolTest(HomePageState &page);
  // At start-up, with the first snapshot: stops a tunnel an interrupted protocol test left
  // behind and answers the snapshot to go on with (by default the one given).
  virtual QCoro::Task<domain::VpnConnectionSnapshot> recoverAbandonedProtocolTest(
      HomePageState &page, domain::VpnConnectionSnapshot snapshot);
  // Every network-path event, with the one before it (none for the first); may interrupt a
  // running protocol test.
  virtual void handleProtocolTestNetworkPathChange(
      HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
      const platform::VpnNetworkPathSnapshot &current);
};

// The app-icon badge mirrors the shown state; called only when that state changed, and the
// view may defer the send until its frame is drawn.
class HomeBadge {
 public:
  virtual ~HomeBadge() = default;

  virtual void setAppIconBadge(ConnectionStateType state);
  virtual void clearAppIconBadge();
};

}  // namespace corvane::home
