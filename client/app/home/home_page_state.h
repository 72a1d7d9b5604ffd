#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/async_completer.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/connection_state.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/home_records.h"
#include "client/app/home/native_connect_plan.h"
#include "client/app/home/servers/server_list.h"
#include "client/app/home/servers/vpn_server.h"
#include "client/app/home/settings_texts.h"
#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preferences.h"
#include "client/app/home/stores/recent_connection.h"
#include "client/app/home/stores/wireguard_ipv6_policy.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"
#include "client/vpn_domain/vpn_connection_snapshot.h"
#include "client/vpn_platform/platform_capabilities.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"
#include "client/vpn_platform/vpn_platform_interface.h"

namespace corvane::home {

class DiagnosticLog;

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The step one reconnect retry takes. Members in this order.
enum class ReconnectStep { waitForEngine, askControlPlane, rebuildTunnel };

// What the application does with a quit request.
enum class AppExitAnswer { exit, cancel };

// The named flags of applySnapshot.
struct SnapshotFlags {
  bool allowDisconnectedSelectionOverride = false;
  bool allowVerifiedConnected = false;
  bool preserveVerifiedPublicIp = false;
};

// The named options of disconnectNative.
struct DisconnectOptions {
  bool confirmStopped = false;
  bool protocolTestFinished = false;
  bool refreshSnapshot = true;
  // Another tunnel follows at once: the service keeps the kill switch's block up in between.
  bool keepKillSwitch = false;
};

// The control plane start-up builds: the application's service (null when a test scripts
// the connect road without one) and the connect road over it.
struct ControlPlaneBuild {
  std::shared_ptr<api::ControlPlaneService> service;
  std::shared_ptr<ConnectControlPlane> connect;
};

// A loaded catalogue as the page shows it: the catalogue refresh decides the merged list, the
// selection and the preferences it changes; the page takes it in one change.
struct CatalogApply {
  std::vector<api::ControlPlaneProtocol> protocols;
  std::shared_ptr<const Json> summary = std::make_shared<const Json>(Json::object());
  std::optional<std::string> recommendedServerId;
  std::vector<api::ControlPlaneDnsProfile> dnsProfiles;
  // A stored (stale) catalogue keeps the page's compatibility options and preferences.
  bool stale = false;
  std::vector<api::ConnectionCompatibilityOption> compatibilityOptions;
  HomePreferences preferences;
  // Whether the catalogue marks the rotating-address server as such; none leaves the flag.
  std::optional<bool> showRotatingIp;
  // The catalogue's own profiles in catalogue order, those listed read from `servers`.
  CatalogProfiles catalogProfiles;
  ServerList servers;
  std::string selectedServerId;
};

// The page's return to guest mode over a fresh control plane.
struct GuestModeReset {
  ControlPlaneBuild controlPlane;
  HomePreferences preferences;
  // False on a local-data reset: the imported profiles go too.
  bool keepImportedProfiles = true;
  // Runs inside the same state change (the account's own state going with the page's).
  std::function<void()> alongside;
};

struct HomePageEnvironment {
  std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
  std::shared_ptr<platform::VpnPlatformInterface> platform;
  // May be null: nothing is logged.
  std::shared_ptr<DiagnosticLog> log;
  // May be null: selections, recent connections and Auto successes are not remembered.
  std::shared_ptr<storage::PreferenceStore> preferenceStore;
  // Holds the WireGuard key pairs; null refuses backend WireGuard connects.
  std::shared_ptr<storage::SecureStore> secureStore;
  // The page's neighbours by role; a null one does nothing.
  std::shared_ptr<HomePrompts> prompts;
  std::shared_ptr<HomeProtocolOptions> protocolOptions;
  std::shared_ptr<HomeTelemetry> telemetry;
  std::shared_ptr<HomeCatalogue> catalogue;
  std::shared_ptr<HomeProtocolTestHooks> protocolTest;
  std::shared_ptr<HomeBadge> badge;
  // Called after every state change the page shows (a rebuild).
  std::function<void()> onChanged;
  // Called instead of onChanged when only the session clock moved; empty: onChanged.
  std::function<void()> onElapsedChanged;
  // Builds the control plane at start-up; empty builds the application's service over the
  // preference and secure stores. The page owns what it answers and closes the service.
  std::function<ControlPlaneBuild()> createControlPlane;
  // Looks up split-tunnel host names; null uses the system resolver.
  std::shared_ptr<HostAddressResolver> hostResolver;
};

class HomePageState;

// A flow's hold on the page: keeps it alive until the flow ends and answers, after each wait,
// whether the page is still there and (for a run of one connection generation) whether that
// run is still the current one. Lives in the flow's frame, which must outlive its awaits.
class RunGuard {
 public:
  RunGuard(std::shared_ptr<HomePageState> page, std::optional<int> generation);

  bool current() const;
  // Awaits the task, then answers current().
  QCoro::Task<bool> resume(QCoro::Task<> task) const;

 private:
  std::shared_ptr<HomePageState> page_;
  std::optional<int> generation_;
};

// The home page's connection controller: the connection state every screen shows, and the
// connect, verify, fallback, reconnect and disconnect flows that drive the platform and the
// control plane. Lives on the event loop: flows are coroutines that keep the generation they
// started under and re-check it after every wait, dropping stale results; there are no locks.
// Always held by shared_ptr (create): flows and timers keep it alive until they end.
class HomePageState : public std::enable_shared_from_this<HomePageState> {
 public:
  static constexpr std::chrono::milliseconds kAttemptGrace{1600};
  static constexpr std::chrono::seconds kConnectedWait{45};
  static constexpr std::chrono::seconds kSnapshotReadLimit{3};
  static constexpr std::chrono::seconds kDisconnectLimit{8};
  static constexpr std::chrono::seconds kShutdownConfirmLimit{8};
  static constexpr std::chrono::milliseconds kShutdownPoll{200};
  static constexpr std::chrono::seconds kTerminalDisconnectLimit{6};
  static constexpr std::chrono::milliseconds kTerminalSettle{300};
  static constexpr std::chrono::seconds kReconnectDelay{6};
  static constexpr std::chrono::milliseconds kRefreshAfterDisconnect{150};
  static constexpr std::chrono::milliseconds kPreviewConnectDelay{1400};
  static constexpr std::chrono::seconds kConnectedGrace{2};
  static constexpr std::chrono::seconds kPollInterval{1};

  static std::shared_ptr<HomePageState> create(HomePageEnvironment environment);
  ~HomePageState();

  HomePageState(const HomePageState &) = delete;
  HomePageState &operator=(const HomePageState &) = delete;

  // --- state, read through its records -------------------------------------------------
  const ConnectionRecord &connection() const { return connection_; }
  const AttemptRecord &attempt() const { return attempt_; }
  const NetworkRecord &network() const { return network_; }
  const SelectionRecord &selection() const { return selection_; }
  const ReconnectRecord &reconnection() const { return reconnect_; }
  const ProtocolTestTunnel &protocolTestTunnel() const { return protocolTest_; }
  const SettingsRecord &settings() const { return settings_; }
  // The connect road's control plane and the application's service behind it (either may
  // be null).
  const std::shared_ptr<ConnectControlPlane> &controlPlane() const { return controlPlane_; }
  const std::shared_ptr<api::ControlPlaneService> &controlPlaneService() const {
    return controlPlaneService_;
  }

  bool mounted() const { return mounted_; }
  // Holds the page for a flow that waits; with a generation, current() also checks that run.
  RunGuard keepAlive(std::optional<int> generation = std::nullopt) {
    return RunGuard(shared_from_this(), generation);
  }
  // The page is gone: flows end at their next check and nothing is shown any more.
  void dispose();

  const std::shared_ptr<api::CorvaneClock> &clock() const { return env_.clock; }
  platform::VpnPlatformInterface &platform() const { return *env_.platform; }
  HomePrompts &prompts() const { return *env_.prompts; }
  HomeProtocolOptions &protocolOptions() const { return *env_.protocolOptions; }
  HomeTelemetry &telemetry() const { return *env_.telemetry; }
  HomeCatalogue &catalogue() const { return *env_.catalogue; }
  HomeProtocolTestHooks &protocolTestHooks() const { return *env_.protocolTest; }
  HomeBadge &badge() const { return *env_.badge; }
  bool hasElapsedTimer() const { return elapsedTimer_ != nullptr; }
  bool hasPollTimer() const { return pollTimer_ != nullptr; }
  bool hasNativeSubscriptions() const {
    return snapshotSubscription_.isActive() || logSubscription_.isActive() ||
           networkPathSubscription_.isActive();
  }
  bool snapshotRefreshInFlight() const { return refreshInFlight_; }
  bool hasReconnectTimer() const { return reconnectTimer_ != nullptr; }

  // The texts of another language.
  void setTexts(SettingsTexts next);
  // The server list with the latencies measured (the probes' answer).
  void applyServerLatencies(std::vector<VpnServer> measured);
  // A new round of latency probes starts; answers of older rounds are stale. Answers it.
  int beginLatencyProbeRound();

  // --- intents of the satellites (catalogue, account, public address, telemetry) ---------
  // Shows a loaded catalogue in one change.
  void applyCatalog(CatalogApply catalog);
  // The security policy in force: its name, the IPv6 rule and, for a backend policy, the
  // preferences it merged.
  void applySecurityPolicy(std::string name, WireGuardIpv6Policy ipv6,
                           std::optional<HomePreferences> merged);
  // The account signed in: the sign-in panel closes. `alongside` runs in the same change.
  void showSignedIn(const std::function<void()> &alongside = {});
  // The account signed out: guest mode, and the shown connection is reset.
  void showSignedOut(const std::function<void()> &alongside = {});
  // Guest mode over the reset's control plane: the account's catalogue, session and shown
  // connection go, the selection falls back to what is still listed.
  void returnToGuestMode(GuestModeReset reset);
  // The address the public-address lookup found; `asBaseline` also keeps it as the address
  // before the tunnel (it was seen without one).
  void showPublicAddress(const std::string &address, bool asBaseline);
  // The session's `public_ip_verified` event has been queued.
  void markVerifiedIpReported(const std::string &profileId);
  // Teardown takes the session's issued profile to close it; the page keeps none.
  std::optional<api::IssuedProfile> takeActiveIssuedProfile();

  // --- the protocol test's hold on the page ---------------------------------------------
  // A protocol test runs: while it holds the cancellation the toggle and the server list
  // do nothing, and quitting cancels it. `restoreVpnAfter` brings the user's tunnel back
  // once the test's own tunnel is down.
  void beginProtocolTest(api::CorvaneRequestCancellation cancellation,
                         bool restoreVpnAfter = false);
  // The test hands its own tunnel to the platform (its profile id, when it has one).
  void claimProtocolTestTunnel(std::optional<std::string> tunnelId);
  // The test's tunnel is down (or never came up); answers whether another tunnel replaced
  // it meanwhile.
  bool releaseProtocolTestTunnel();
  // The test has ended; nothing is held any more.
  void endProtocolTest();
  // The test could not confirm its tunnel stopped: a later quit asks even when idle.
  void noteTunnelStopUnconfirmed();

  // Runs the change and, while mounted, tells the page to rebuild once.
  void setHomeState(const std::function<void()> &change);
  // Into the diagnostics log (file and memory) while mounted.
  void addDiagnosticLog(const std::string &level, const std::string &message) const;

  // --- start-up ---------------------------------------------------------------------------
  // Starts bootstrap without waiting for it; nothing while it runs or once it committed.
  void initState();
  // The failure of the last start-up, shown until the next one starts; empty when none.
  const std::string &startupError() const { return startupError_; }
  // Starts start-up again after it failed (the same as initState).
  void retryStartup() { initState(); }
  // Stores, platform, first snapshot, control plane, selection, commit, event channels, the
  // adopted snapshot, poll, probes and the first catalogue refresh, in that order. An error
  // ends it at that step; before the commit the page keeps its initial state.
  QCoro::Task<> bootstrap();
  // The platform's launch-at-sign-in state; the stored value when the platform cannot say.
  QCoro::Task<bool> loadLaunchAtStartupState(bool stored);
  // The imported profiles, then the catalogue's whose ids are not among them.
  std::vector<VpnServer> mergeServers(const std::vector<domain::VpnProfile> &imported) const;
  // The first candidate naming a listed server, else the first server's id, else empty.
  static std::string firstAvailableServerId(const std::vector<VpnServer> &servers,
                                            const std::vector<std::string> &candidates);
  // A non-blank auth token and a registered device credential that is still usable.
  bool hasStoredAccountSession() const;

  // --- event channels, poll and shown state -----------------------------------------------
  bool shouldPollNativeSnapshots() const { return settings_.capabilities.supportsLifecycle; }
  // (Re)starts the one-second poll when the platform has a lifecycle.
  void startConnectionPollingIfNeeded();
  // Always starts from no subscriptions; subscribes only with a lifecycle.
  void bindNativeStreamsIfNeeded();
  // The state the screens show, from connectionState and the network and reconnect flags.
  ConnectionStateType displayConnectionState() const;
  // Tells the badge the shown state when it changed; runs after every redraw.
  void syncDesktopAppIconBadge();

  // --- connect toggle -----------------------------------------------------------------------
  QCoro::Task<> handleToggleConnection(
      std::optional<ProtocolPreferenceOption> protocolOverride = std::nullopt,
      std::optional<VpnServer> serverOverride = std::nullopt);
  // The toggle means stop: the tunnel is wanted or in a live state.
  bool isStopConnectionRequest() const;

  // --- settings actions ---------------------------------------------------------------------
  // Writes the record and makes it the page's; when the write is refused the page shows the
  // stored values again, tells the user and answers false.
  bool savePreferences(const HomePreferences &next);
  // At start: a preference file that was reset or cannot be saved is told once.
  void tellPreferenceFileProblem(const storage::PreferenceStore &file);
  // None (Auto) clears the default protocol.
  void setDefaultProtocol(const std::optional<ProtocolPreferenceOption> &option);
  void setTelemetryEnabled(bool enabled);
  void setShowNotifications(bool enabled);
  // Saved at once, then set on the platform and read back; rolled back when refused.
  QCoro::Task<> setLaunchAtStartup(bool enabled);
  // Off while an attempt verifies: the verification ends and the tunnel is accepted.
  void setStableConnection(bool enabled);
  // Kept only when an offered option has the code; refreshes the catalogue.
  void setConnectionCompatibilityCountry(std::optional<std::string> code);
  void openSplitTunnelSettings();
  void setThreatToggle(const std::string &key, bool enabled);
  // Saved at once; reaches the running tunnel where the platform has a lifecycle. A refusal
  // is shown and the preference kept (the next connect sends it again).
  QCoro::Task<> setKillSwitch(bool enabled);
  void openAuthPanel(AuthMode mode);
  void dismissAuthPanel();
  QCoro::Task<> clearAutoSuccessHistory();

  bool autoLocationActive() const { return selection_.selectedServerId == "auto"; }
  bool supportsFamilyFilter() const;
  std::string localizedSecurityPolicyName() const;
  // Ads, trackers, malware and family, in that order.
  std::vector<DnsFeatureStatus> dnsFeatureStatuses() const;
  // The first DNS profile the toggles match, else what the toggles block.
  std::string dnsProtectionModeLabel() const;

  // --- protocol and location changes while connected -----------------------------------
  // Saves the protocol picker's choice (none: Auto); a backend tunnel that is wanted is
  // reconnected with it.
  QCoro::Task<> selectProtocolPreference(std::optional<ProtocolPreferenceOption> option);
  // Stops the running tunnel, confirms it down and connects the selection again; the issued
  // session closes with the reason. Nothing new starts while one runs.
  QCoro::Task<> reconnectAfterSelectionChange(std::string reason);

  // --- server selection -------------------------------------------------------------------
  // A row of the server list ("auto" is the Auto location); a wanted tunnel reconnects to it.
  QCoro::Task<> selectServer(std::string id);
  QCoro::Task<> selectAutoLocation();
  // Shows the server list (the failure page goes) and refreshes the catalogue when due.
  void openServerPicker();
  void closeServerPicker();
  void setNav(AppNav next);
  void dismissConnectFailure();
  // The server a recent-connection row shows, built from the applied access summary.
  std::optional<VpnServer> recentServerForDisplay(const RecentConnection &recent) const;
  // Selects the recent connection's row and connects to its server and protocol.
  QCoro::Task<> connectRecentConnection(RecentConnection recent);
  std::optional<ProtocolPreferenceOption> selectedProtocolOptionForActiveProfile() const;
  // The option in force for the active server; "auto" and "Auto" without one.
  std::string selectedProtocolKey() const;
  std::string selectedProtocolLabel() const;

  // --- quitting ---------------------------------------------------------------------------
  // The window system's quit request: asks before disconnecting a wanted or live tunnel and
  // answers exit only once the platform confirms it stopped.
  QCoro::Task<AppExitAnswer> didRequestAppExit();
  QCoro::Task<bool> desktopExitNeedsDisconnect();

  // --- serialised connection action and generation --------------------------------------
  // Runs the action unless one is in flight; an error of the action reaches the caller.
  QCoro::Task<> runConnectionAction(std::function<QCoro::Task<>()> action);
  // The running action's end no longer clears the in-flight flag; the flag clears now.
  void abandonConnectionAction();
  bool isCurrentConnectionGeneration(int generation) const;
  // Waits for a reachable network path; false when the run was cancelled or superseded.
  QCoro::Task<bool> waitForUnderlyingNetwork(int generation);

  // --- the page's own connection operations ---------------------------------------------
  void handleNetworkPathSnapshot(const platform::VpnNetworkPathSnapshot &snapshot);
  void clearNativeConnectAttempt(std::optional<int> generation = std::nullopt);
  void handleConnectionError(const std::string &text);
  void abortPendingConnect(int generation);
  // The user's stop.
  QCoro::Task<> stopConnection();
  // One snapshot read (3 s limit) handed to applySnapshot; errors end it silently.
  QCoro::Task<> refreshConnectionSnapshot();
  std::optional<VpnServer> resolveActiveServer() const;
  // The recommended or first connectable listed server.
  std::optional<VpnServer> autoSelectedServer() const;
  static bool canConnectProfile(const domain::VpnProfile &profile);

  // --- connect plan and key pairs ---------------------------------------------------------
  // None when the run went stale while the plan was built.
  QCoro::Task<std::optional<NativeConnectPlan>> nativeConnectPlanForProfile(
      domain::VpnProfile profile, int generation, std::optional<api::ControlPlaneProtocol> protocol,
      bool pinned);
  QCoro::Task<std::vector<WireGuardProfileKeyPair>> wireGuardKeyPairsForProfile(
      domain::VpnProfile profile);
  static std::vector<std::string> wireGuardProtocolKeysForProfile(
      const domain::VpnProfile &profile);
  static std::string connectionProfileErrorMessage(const std::exception_ptr &error);
  // What made the backend's answer unusable (not JSON, too large, a redirect), else none.
  static std::optional<std::string> unusableAnswerDetail(const std::exception_ptr &error);
  // The remembered Auto pair to send (with `lookup`), empty when there is none; also sets the
  // pair's scope for the connect.
  QCoro::Task<Json> autoPreferredPairForConnection(domain::VpnProfile profile, int generation,
                                                   bool lookup);
  // The protocol the dashboard names at this moment.
  std::string liveProtocolLabel() const;

  // --- native attempt -------------------------------------------------------------------
  void beginNativeConnectAttempt(int generation);
  // Null once verified (or connected with stable connection off), else the failure text.
  QCoro::Task<std::optional<std::string>> connectNativeAttempt(NativeConnectAttempt attempt,
                                                               int generation);
  QCoro::Task<std::optional<std::string>> recoverNativeConnectError(NativeConnectAttempt attempt,
                                                                    int generation,
                                                                    std::exception_ptr error,
                                                                    std::string text);
  QCoro::Task<std::optional<std::string>> awaitNativeConnectedAttempt(NativeConnectAttempt attempt,
                                                                      int generation);
  QCoro::Task<std::optional<domain::VpnConnectionSnapshot>> readNativeConnectSnapshot(
      int generation, std::chrono::milliseconds timeout = kSnapshotReadLimit);
  static std::string nativeDisconnectedConnectFailure(const domain::VpnConnectionSnapshot &s);
  QCoro::Task<std::optional<std::string>> verifyNativeConnectedAttempt(
      NativeConnectAttempt attempt, int generation, domain::VpnConnectionSnapshot snapshot);
  static std::chrono::milliseconds connectionVerificationAttemptTimeout(
      const ConnectControlPlane &controlPlane);
  void rememberSuccessfulConnection(const NativeConnectAttempt &attempt);
  void rememberVerifiedAutoConnection(const NativeConnectAttempt &attempt, int generation);
  void forgetFailedAutoConnection(const NativeConnectAttempt *attempt, int generation,
                                  bool preparationFailed = false);

  // --- fallback and terminal failure ----------------------------------------------------
  QCoro::Task<bool> disconnectBeforeFallback(int generation);
  // Disconnects and polls the snapshot until it reads disconnected; false after 8 s, a
  // newer generation, the cancellation, the page's end or an error. Keeping the kill switch:
  // another tunnel follows, and the block stays up in between.
  QCoro::Task<bool> disconnectAndConfirmNativeShutdown(
      int generation, std::optional<api::CorvaneRequestCancellation> cancellation = std::nullopt,
      bool keepKillSwitch = false);
  QCoro::Task<std::optional<NativeConnectAttempt>> issueFallbackConnectAttempt(
      BackendFallbackContext context, int index, int generation,
      std::optional<api::ControlPlaneProtocol> pinnedProtocol);
  std::optional<std::string> fallbackProtocolLabel(
      const api::ConnectionFallbackCandidate &candidate) const;
  // Never fails on a platform error.
  QCoro::Task<> disconnectAfterTerminalConnectFailure(int generation, std::string reason);

  // --- connect sequence -----------------------------------------------------------------
  QCoro::Task<> connectSelectedProfile(
      std::optional<ProtocolPreferenceOption> protocolOverride = std::nullopt,
      std::optional<VpnServer> serverOverride = std::nullopt);
  QCoro::Task<> connectPreview();
  QCoro::Task<bool> ensureSelectedProtocolAvailableForProfile(
      domain::VpnProfile profile, std::optional<ProtocolPreferenceOption> option);
  bool allowProtocolPreferenceSelection(const ProtocolPreferenceOption &option);

  // --- snapshot reconciliation ----------------------------------------------------------
  void applySnapshot(const domain::VpnConnectionSnapshot &snapshot, SnapshotFlags flags = {});
  bool shouldDeferNativeFailureSnapshotDuringConnect(
      const domain::VpnConnectionSnapshot &snapshot) const;
  bool shouldReconnectAfterNativeInterruption(const domain::VpnConnectionSnapshot &snapshot) const;
  static std::optional<TimePoint> connectedAtFromSnapshot(
      const domain::VpnConnectionSnapshot &snapshot);
  void rememberServerSelection(const std::string &id);
  void captureInsecurePublicIpBeforeConnect();
  void clearPublicIp();

  // --- disconnect, reconnect and lifecycle ----------------------------------------------
  QCoro::Task<bool> disconnectNative(DisconnectOptions options = {});
  void disconnectPreview();
  void enterReconnecting(const std::string &reason, std::optional<int> generation = std::nullopt);
  QCoro::Task<bool> maybeEnterReconnectingAfterError(std::exception_ptr error, int generation);
  void scheduleReconnectRetry(std::chrono::milliseconds delay = kReconnectDelay);
  QCoro::Task<> retryConnectAfterInterruption();
  void clearReconnectRetryState();
  bool activeIssuedProfileHasEstablishedSession() const;
  void startElapsedTimer();
  void cancelElapsedTimer();
  std::int64_t elapsedSecondsSince(TimePoint moment) const;
  void didChangeAppLifecycleState(AppLifecycleState state);

  // --- telemetry session of the issued profile ------------------------------------------
  void closeActiveIssuedProfile(const std::string &reason, bool protocolTestFinished = false);
  void reportConnectionFailed(const std::string &message);
  void reportFailedNodePreparation(const api::ConnectionProfilePreparationException &error,
                                   int generation);
  void reportAbandonedIssuedProfile(const std::optional<api::IssuedProfile> &issued,
                                    const std::string &reason);
  void reportConnectedIfNeeded();
  void reportDisconnectedIfNeeded();
  void reportNetworkInterrupted(const std::string &reason);
  void reportNetworkRestored();
  void stopApiHeartbeat();
  // Telemetry turned off: no heartbeat, and the queued events are dropped.
  void dropTelemetry();

 private:
  explicit HomePageState(HomePageEnvironment environment);

  api::CorvaneRequestCancellation newCancellation() const;
  bool stillWanted() const;
  void rememberRecentConnection(const api::IssuedProfile &issued,
                                const domain::VpnProfile &attemptProfile);
  static QCoro::Task<> startDetached(std::shared_ptr<HomePageState> self,
                                     std::function<QCoro::Task<>(HomePageState &)> flow);
  void tickElapsedTimer();
  void schedulePollTick();
  QCoro::Task<AppExitAnswer> decideAppExit();
  QCoro::Task<> applyLaunchAtStartup(bool enabled);
  QCoro::Task<> applyKillSwitchToNativeTunnel(bool enabled);
  void cancelNativeStreams();
  ControlPlaneBuild buildControlPlane();

  friend class HomePageTestSeam;

  HomePageEnvironment env_;
  ConnectionRecord connection_;
  AttemptRecord attempt_;
  NetworkRecord network_;
  SelectionRecord selection_;
  ReconnectRecord reconnect_;
  ProtocolTestTunnel protocolTest_;
  SettingsRecord settings_;
  std::shared_ptr<ConnectControlPlane> controlPlane_;
  std::shared_ptr<api::ControlPlaneService> controlPlaneService_;
  bool mounted_ = true;
  bool startupRunning_ = false;
  // A user's stop came while a native disconnect ran: that one disconnects again at its end,
  // since a connect may have reached the platform in between.
  bool stopAgainAfterDisconnect_ = false;
  std::string startupError_;
  bool refreshInFlight_ = false;
  std::optional<api::AsyncCompleter<>> networkPathWaiter_;
  std::unique_ptr<api::CorvaneTimer> reconnectTimer_;
  MonotonicTime reconnectRetryDueAt_;
  std::unique_ptr<api::CorvaneTimer> elapsedTimer_;
  std::unique_ptr<api::CorvaneTimer> pollTimer_;
  platform::VpnStreamSubscription snapshotSubscription_;
  platform::VpnStreamSubscription logSubscription_;
  platform::VpnStreamSubscription networkPathSubscription_;
};

}  // namespace corvane::home
