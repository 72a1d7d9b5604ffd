/*
 * Replaces the surroundings of the connection controller with scripted parts and builds a page on
 * top of them. ControllerHarness passes the platform, neighbours and stores in through the
 * environment, sets the control plane and the locations through the seam, and moves the fake clock
 * by hand. Tests fill queues, gates and error fields before driving the page. A connect or an
 * issue is recorded first, then waits at its gate, then takes the next scripted outcome. Connects
 * and disconnects rewrite the snapshot that later reads return, so the page sees a tunnel that
 * follows its commands.
 */
#pragma once

// A scripted platform, control plane and page for driving the connection controller on a
// fake clock: every platform answer is immediate unless told to hang.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/tests/home_page_test_seam.h"
#include "client/app/storage/secure_store.h"
#include "client/vpn_platform/vpn_platform_errors.h"
#include "client/vpn_platform/vpn_platform_interface.h"

namespace corvane::home::testing {

using domain::VpnConnectionSnapshot;
using domain::VpnConnectionStage;

// Without a profile or an error, both fields are explicitly empty, as in the snapshot left by a
// plain disconnect.
inline VpnConnectionSnapshot snapshotAt(VpnConnectionStage stage,
                                        std::optional<std::string> profileId = std::nullopt,
                                        std::optional<std::string> lastError = std::nullopt) {
  VpnConnectionSnapshot snapshot;
  snapshot.stage = stage;
  snapshot.activeProfileId = std::move(profileId);
  snapshot.lastError = std::move(lastError);
  return snapshot;
}

// An event channel the test drives: silent until told to emit or fail.
class ScriptedEventSource final : public platform::VpnEventSource {
 public:
  int listens = 0;
  int cancels = 0;

  // Keeps a single pair of handlers: a second listen() replaces the first pair, while `listens`
  // goes on counting.
  void listen(std::function<void(domain::VpnMap)> onEvent,
              platform::VpnStreamErrorHandler onError) override {
    ++listens;
    onEvent_ = std::move(onEvent);
    onError_ = std::move(onError);
  }
  // Drops both handlers, so push() and fail() do nothing until the next listen().
  void cancel() override {
    ++cancels;
    onEvent_ = nullptr;
    onError_ = nullptr;
  }
  // Judged by the event handler alone; listen() and cancel() set and clear the two handlers
  // together.
  bool listening() const { return static_cast<bool>(onEvent_); }
  void push(const domain::VpnMap &event) {
    // A copy: the handler may cancel this source.
    if (auto handler = onEvent_) handler(event);
  }
  // Copies the handler for the same reason as push(): the error may lead to a cancel() that clears
  // the member during the call.
  void fail(std::exception_ptr error) {
    if (auto handler = onError_) handler(error);
  }

 private:
  std::function<void(domain::VpnMap)> onEvent_;
  platform::VpnStreamErrorHandler onError_;
};

// Answers at once from its fields. `connectStage` is what the tunnel reports after a
// connect; `disconnect` makes it disconnected unless `disconnectKeeps` names a stage.
class FakeVpnPlatform final : public platform::VpnPlatformInterface {
 public:
  // The state of the pretend tunnel. Tests may set it directly, and connect() and disconnect()
  // overwrite it.
  VpnConnectionSnapshot snapshot;
  // Answered before `snapshot`, oldest first.
  std::deque<VpnConnectionSnapshot> scriptedSnapshots;
  // When empty, a successful connect leaves `snapshot` as it was, like a tunnel that accepts the
  // command but reports nothing new.
  std::optional<VpnConnectionStage> connectStage = VpnConnectionStage::connected;
  std::optional<VpnConnectionStage> disconnectKeeps;
  // One entry is used up per connect. A null entry lets that connect succeed, so a null followed
  // by an error means the first works and the second fails. An empty queue means success.
  std::deque<std::exception_ptr> connectErrors;
  bool permission = true;
  bool hangSnapshots = false;
  bool hangDisconnect = false;
  // When set, disconnects wait for it (then take effect).
  std::optional<api::AsyncCompleter<>> disconnectGate;
  // Stays set after it is thrown, so each disconnect fails until the test clears it.
  std::exception_ptr disconnectError;
  std::optional<bool> restartAnswer;  // none: no handler
  std::vector<domain::VpnProfile> connects;
  std::vector<bool> killSwitchFlags;
  // The routes each connect was asked to keep outside the tunnel.
  std::vector<std::vector<std::string>> excludedRoutes;
  // Counts commands received, including those that then fail or hang.
  int disconnects = 0;
  int snapshotReads = 0;
  int restarts = 0;
  platform::PlatformCapabilities capabilities{true, false, false};
  // None: the platform cannot say (the call fails).
  std::optional<bool> launchAtStartup = false;
  // Start-up calls in the order they came, and the calls told to fail by name.
  std::vector<std::string> calls;
  // A name mapped to a null pointer does not fail; the call is still noted in `calls`.
  std::map<std::string, std::exception_ptr> failing;
  // When set, snapshot reads wait for it.
  std::optional<api::AsyncCompleter<>> snapshotGate;
  // The sources are shared pointers, so a test can still push events after the page has taken the
  // stream built on them.
  std::shared_ptr<ScriptedEventSource> snapshotSource = std::make_shared<ScriptedEventSource>();
  std::shared_ptr<ScriptedEventSource> logSource = std::make_shared<ScriptedEventSource>();
  std::shared_ptr<ScriptedEventSource> networkSource = std::make_shared<ScriptedEventSource>();

  // Notes the name before throwing, so a failing start-up step still appears in the order of
  // calls.
  void call(const std::string &name) {
    calls.push_back(name);
    if (auto found = failing.find(name); found != failing.end() && found->second) {
      std::rethrow_exception(found->second);
    }
  }

  QCoro::Task<void> initialize() override {
    call("initialize");
    co_return;
  }
  QCoro::Task<platform::PlatformCapabilities> getCapabilities() override {
    call("getCapabilities");
    const platform::PlatformCapabilities answer = capabilities;
    co_return answer;
  }
  // Each read is counted first, then may fail, hang or wait at the gate, and only after that picks
  // its answer. A snapshot changed while a read waits is therefore the one it returns.
  QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshot() override {
    ++snapshotReads;
    call("getConnectionSnapshot");
    // Nobody else holds this completer, so nothing can complete it and the read never answers.
    if (hangSnapshots) co_return co_await api::AsyncCompleter<VpnConnectionSnapshot>();
    if (snapshotGate) {
      // The local copy keeps this call tied to the gate it started with, even if the test resets
      // or replaces the member in the meantime. The other gates below work the same way.
      const api::AsyncCompleter<> gate = *snapshotGate;
      co_await gate;
    }
    if (!scriptedSnapshots.empty()) {
      // Scripted reads leave `snapshot` untouched, so once the queue is empty the tunnel's own
      // state shows again.
      VpnConnectionSnapshot next = scriptedSnapshots.front();
      scriptedSnapshots.pop_front();
      co_return next;
    }
    // A copy: QCoro's co_return moves from a non-const lvalue.
    co_return VpnConnectionSnapshot(snapshot);
  }
  QCoro::Task<platform::WireGuardKeyPair> generateWireGuardKeyPair() override {
    ++keyGenerations;
    // Fixed keys rather than random ones, so a test can search requests, configurations and logs
    // for them.
    co_return platform::WireGuardKeyPair{std::string(42, 'P') + "E=", std::string(42, 'Q') + "E="};
  }
  int keyGenerations = 0;
  // When set, connect answers once it completes.
  std::optional<api::AsyncCompleter<>> connectGate;
  // When set, the permission answer waits for it.
  std::optional<api::AsyncCompleter<>> permissionGate;
  // System-extension approvals asked for, and the gate they wait on when set.
  std::vector<std::string> activatedExtensions;
  std::optional<api::AsyncCompleter<>> extensionGate;
  int extensionSettingsOpened = 0;
  std::exception_ptr permissionError;
  QCoro::Task<bool> requestVpnPermission() override {
    // Inside a coroutine this ends up in the task, so the caller meets it at the await. It comes
    // before the gate, so a set error does not wait.
    if (permissionError) std::rethrow_exception(permissionError);
    if (permissionGate) {
      const api::AsyncCompleter<> gate = *permissionGate;
      co_await gate;
    }
    co_return permission;
  }
  QCoro::Task<bool> getLaunchAtStartup() override {
    call("getLaunchAtStartup");
    // Stands for a platform that cannot read the setting, which is different from one that answers
    // false.
    if (!launchAtStartup) throw platform::PlatformException("launch_failed", "Run key unreadable");
    const bool answer = *launchAtStartup;
    co_return answer;
  }
  std::vector<bool> launchAtStartupWrites;
  std::exception_ptr launchAtStartupError;
  // False: the platform keeps its old value whatever is written.
  bool launchAtStartupSticks = true;
  QCoro::Task<void> setLaunchAtStartup(bool enabled) override {
    // Noted before the error and before `launchAtStartupSticks` is looked at, so the list shows
    // what was asked for and not what took effect.
    launchAtStartupWrites.push_back(enabled);
    if (launchAtStartupError) std::rethrow_exception(launchAtStartupError);
    if (launchAtStartupSticks) launchAtStartup = enabled;
    co_return;
  }
  std::vector<bool> killSwitchCommands;
  std::exception_ptr killSwitchError;
  QCoro::Task<void> setKillSwitch(bool enabled) override {
    // Holds the explicit commands only; the flag that comes with a connect is kept in
    // `killSwitchFlags`.
    killSwitchCommands.push_back(enabled);
    if (killSwitchError) std::rethrow_exception(killSwitchError);
    co_return;
  }
  QCoro::Task<void> warmUpCertificateTrust(std::vector<std::string>) override { co_return; }
  // The three records are written before the gate and the errors, so their sizes count attempts
  // and entries at one index belong to the same connect.
  QCoro::Task<void> connect(domain::VpnProfile profile, std::vector<std::string> routes,
                            bool killSwitch) override {
    connects.push_back(profile);
    excludedRoutes.push_back(std::move(routes));
    killSwitchFlags.push_back(killSwitch);
    if (connectGate) {
      const api::AsyncCompleter<> gate = *connectGate;
      co_await gate;
    }
    if (!connectErrors.empty()) {
      std::exception_ptr error = connectErrors.front();
      // Taken off the queue before it is thrown, so a retry meets the next entry and not the same
      // error again.
      connectErrors.pop_front();
      if (error) std::rethrow_exception(error);
    }
    // Reached only on success. The snapshot then names the profile just connected, which lets the
    // page recognise the tunnel as its own.
    if (connectStage) snapshot = snapshotAt(*connectStage, profile.id);
    co_return;
  }
  QCoro::Task<void> connectForProtocolTest(domain::VpnProfile, std::string,
                                           std::vector<std::string>, bool) override {
    co_return;
  }
  // Counts first, then fails, hangs or waits, in that order. The snapshot changes only at the end,
  // so during a held disconnect the tunnel still reports its old stage.
  QCoro::Task<void> disconnect() override {
    ++disconnects;
    if (disconnectError) std::rethrow_exception(disconnectError);
    if (hangDisconnect) co_return co_await api::AsyncCompleter<>();
    if (disconnectGate) {
      const api::AsyncCompleter<> gate = *disconnectGate;
      co_await gate;
    }
    // The active profile and the last error are cleared in either case. With `disconnectKeeps` set
    // to connected, the tunnel still claims to be up but names no profile.
    snapshot = snapshotAt(disconnectKeeps.value_or(VpnConnectionStage::disconnected));
    co_return;
  }
  // Counted among the disconnects too.
  int disconnectsKeepingKillSwitch = 0;
  QCoro::Task<void> disconnectKeepingKillSwitch() override {
    ++disconnectsKeepingKillSwitch;
    // Goes through disconnect(), so its error, hang and gate apply here too and both counters rise
    // by one.
    co_await disconnect();
  }
  QCoro::Task<bool> restartTunnel() override {
    ++restarts;
    // An empty answer acts as a platform without this method, which differs from a handler that
    // answers false.
    if (!restartAnswer) throw platform::MissingPluginException("restartTunnel");
    co_return *restartAnswer;
  }
  QCoro::Task<bool> stopProtocolTestTunnel(std::optional<std::string>, std::optional<std::string>,
                                           bool) override {
    co_return false;
  }
  QCoro::Task<bool> openSystemExtensionSettings() override {
    ++extensionSettingsOpened;
    co_return false;
  }
  QCoro::Task<void> activateSystemExtension(std::string engine) override {
    // Recorded before the gate, so a test can see that the approval was asked for while it is
    // still pending.
    activatedExtensions.push_back(engine);
    if (extensionGate) {
      // The gate of this call: the test completes it (or fails it) and sets a new one.
      const api::AsyncCompleter<> gate = *extensionGate;
      co_await gate;
    }
  }
  platform::VpnEventStream<VpnConnectionSnapshot> watchConnectionSnapshots() override {
    // Pairs the source with a parser: a test pushes raw maps, and the page receives decoded
    // snapshots.
    return {snapshotSource, VpnConnectionSnapshot::fromMap};
  }
  platform::VpnEventStream<platform::VpnLogEntry> watchLogs() override {
    // Wrapped in a lambda because this fromMap() also takes a time, given here as a default value.
    return {logSource, [](const domain::VpnMap &map) {
              return platform::VpnLogEntry::fromMap(map, platform::VpnLogTime());
            }};
  }
  platform::VpnEventStream<platform::VpnNetworkPathSnapshot> watchNetworkPath() override {
    return {networkSource, platform::VpnNetworkPathSnapshot::fromMap};
  }
};

// Issues profiles from a script: each issue call takes the next outcome.
class FakeControlPlane final : public ConnectControlPlane {
 public:
  // One scripted answer. A set error wins over the profile; without an error the profile must be
  // present, because take() dereferences it unchecked.
  struct Issue {
    std::optional<api::IssuedProfile> profile;
    std::exception_ptr error;
  };
  std::deque<Issue> issues;
  // A queue of its own, so a fallback request never uses up an answer meant for a normal issue.
  std::deque<Issue> fallbackIssues;
  // Verification outcomes in order; verified by default when empty.
  std::deque<bool> verifications;
  std::chrono::milliseconds worstCase{std::chrono::seconds(30)};
  std::vector<Json> issuedPreferences;
  std::vector<std::optional<api::ControlPlaneProtocol>> issuedProtocols;
  std::vector<api::ClientKeyMap> issuedPublicKeys;
  std::vector<api::ConnectionFallbackCandidate> fallbackRequests;
  std::vector<std::vector<api::InternetVerificationStep>> verificationSteps;
  std::vector<std::chrono::milliseconds> verificationSpent;
  // When set, issues wait for it.
  std::optional<api::AsyncCompleter<>> issueGate;
  // When set, verifications wait for it (so tests can act in between).
  std::optional<api::AsyncCompleter<>> verificationGate;

  std::optional<std::string> identityScope;
  std::vector<Json> issuedAutoPairs;
  std::string apiEnvironment() const override { return "https://api.example.test"; }
  std::optional<std::string> autoHistoryIdentityScope() override { return identityScope; }

  QCoro::Task<api::IssuedProfile> issue(domain::VpnProfile, Json autoPair, Json clientPreferences,
                                        api::ClientKeyMap, api::ClientKeyMap publicKeys,
                                        std::optional<std::string>, Json,
                                        std::optional<api::ControlPlaneProtocol> protocol,
                                        bool) override {
    // The four lists grow together, one entry per call and before the gate, so a test can inspect
    // a request that has no answer yet.
    issuedPreferences.push_back(clientPreferences);
    issuedAutoPairs.push_back(autoPair);
    issuedProtocols.push_back(protocol);
    issuedPublicKeys.push_back(publicKeys);
    if (issueGate) {
      const api::AsyncCompleter<> gate = *issueGate;
      co_await gate;
    }
    // Taken after the gate, so with several issues waiting the queue is used in the order they
    // resume.
    co_return take(issues);
  }
  QCoro::Task<api::IssuedProfile> issueFallback(domain::VpnProfile,
                                                api::ConnectionFallbackCandidate candidate, Json,
                                                api::ClientKeyMap, api::ClientKeyMap,
                                                std::optional<std::string>, Json, bool) override {
    fallbackRequests.push_back(candidate);
    co_return take(fallbackIssues);
  }
  // Reports progress once, waits at the gate if there is one, then takes the next outcome. A
  // verification cancelled at the gate returns before the queue is read, so its scripted outcome
  // remains for the next one.
  QCoro::Task<api::InternetVerificationResult> verifyInternetConnection(
      std::optional<std::string>, api::CorvaneRequestCancellation cancellation,
      std::optional<api::CorvaneApiIdentity>, api::VerificationLog,
      api::VerificationProgress progress, std::vector<api::InternetVerificationStep> steps,
      std::chrono::milliseconds spent) override {
    verificationSteps.push_back(steps);
    verificationSpent.push_back(spent);
    // The callback may be empty. With three steps, it is told 1 of 3.
    if (progress) progress(1, static_cast<int>(steps.size()));
    if (verificationGate) {
      const api::AsyncCompleter<> gate = *verificationGate;
      try {
        // Ends when the gate opens or the cancellation fires, whichever comes first. The
        // cancellation arrives as an exception and is turned into an ordinary unverified result.
        co_await api::untilCancelled(gate.future(), cancellation);
      } catch (const api::CorvaneRequestCancelled &) {
        co_return api::InternetVerificationResult{false, "cancelled", std::nullopt};
      }
    }
    bool verified = true;
    if (!verifications.empty()) {
      verified = verifications.front();
      verifications.pop_front();
    }
    // Only a verified result carries an address, so an unverified one cannot pass for a known
    // public IP.
    co_return api::InternetVerificationResult{
        verified, verified ? "ok" : "not behind the VPN",
        verified ? std::optional<std::string>("198.51.100.7") : std::nullopt};
  }
  std::chrono::milliseconds worstCaseRequestDuration() const override { return worstCase; }

 private:
  static api::IssuedProfile take(std::deque<Issue> &queue) {
    // A test that scripts too few answers gets this error in the middle of a run, where it looks
    // like a failed issue.
    if (queue.empty()) throw std::runtime_error("no scripted issue left");
    Issue next = queue.front();
    // The entry is removed before its error is thrown, so an error is delivered once.
    queue.pop_front();
    if (next.error) std::rethrow_exception(next.error);
    return *next.profile;
  }
};

struct RecordedEvent {
  std::string profileId;
  std::string type;
  std::optional<std::string> reason;
  std::optional<std::int64_t> durationSeconds;
  Json metadata;
};

// Gives the page every role the fake plays (a test's one fake may play several).
template <typename Fake>
void giveRoles(HomePageEnvironment &environment, const std::shared_ptr<Fake> &fake) {
  // Decided at compile time: a role that the fake does not derive from is skipped and that field
  // of the environment is left alone.
  if constexpr (std::is_base_of_v<HomePrompts, Fake>) environment.prompts = fake;
  if constexpr (std::is_base_of_v<HomeProtocolOptions, Fake>) environment.protocolOptions = fake;
  if constexpr (std::is_base_of_v<HomeTelemetry, Fake>) environment.telemetry = fake;
  if constexpr (std::is_base_of_v<HomeCatalogue, Fake>) environment.catalogue = fake;
  if constexpr (std::is_base_of_v<HomeProtocolTestHooks, Fake>) environment.protocolTest = fake;
  if constexpr (std::is_base_of_v<HomeBadge, Fake>) environment.badge = fake;
}

// Records what the page would show and which session events it would queue.
class RecordingNeighbours final : public HomePrompts,
                                  public HomeProtocolOptions,
                                  public HomeTelemetry,
                                  public HomeCatalogue,
                                  public HomeProtocolTestHooks,
                                  public HomeBadge {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> importRoutes;
  std::vector<RecordedEvent> events;
  std::vector<ProtocolPreferenceOption> options;
  std::optional<UnavailableProtocolAction> dialogAnswer;
  int dialogs = 0;
  // Start-up and stream hooks, by name in the order they were reached.
  std::vector<std::string> hooks;
  std::vector<ConnectionStateType> badges;
  // The protocol-test context an Auto issue sends, answered once `contextGate` completes.
  Json testContext = Json::object();
  std::optional<api::AsyncCompleter<>> contextGate;
  // Answers with a copy of `testContext`, so a test can use the same context for several issues.
  QCoro::Task<Json> protocolTestContext(HomePageState &, domain::VpnProfile) override {
    if (contextGate) {
      const api::AsyncCompleter<> gate = *contextGate;
      co_await gate;
    }
    co_return Json(testContext);
  }
  // What the protocol-test recovery answers instead of the snapshot given, when set.
  std::optional<VpnConnectionSnapshot> recoveredSnapshot;
  std::vector<std::shared_ptr<api::ControlPlaneService>> attachedServices;

  QCoro::Task<VpnConnectionSnapshot> recoverAbandonedProtocolTest(
      HomePageState &, VpnConnectionSnapshot snapshot) override {
    hooks.push_back("recoverAbandonedProtocolTest");
    // Without a scripted recovery the snapshot is handed back unchanged, as if there had been no
    // abandoned test to clean up.
    const VpnConnectionSnapshot answer = recoveredSnapshot.value_or(snapshot);
    co_return answer;
  }
  void handleProtocolTestNetworkPathChange(HomePageState &,
                                           const std::optional<platform::VpnNetworkPathSnapshot> &,
                                           const platform::VpnNetworkPathSnapshot &) override {
    hooks.push_back("handleProtocolTestNetworkPathChange");
  }
  void startCatalogRefresh(HomePageState &) override { hooks.push_back("startCatalogRefresh"); }
  void startServerLatencyProbes(HomePageState &page) override {
    hooks.push_back("startServerLatencyProbes");
    // Notes the hook and then runs the base class's own version, so its behaviour is kept and not
    // replaced.
    HomeCatalogue::startServerLatencyProbes(page);
  }
  void attachConnectionEventReporter(HomePageState &,
                                     std::shared_ptr<api::ControlPlaneService> service) override {
    hooks.push_back("attachConnectionEventReporter");
    attachedServices.push_back(std::move(service));
  }
  void setAppIconBadge(ConnectionStateType state) override { badges.push_back(state); }
  std::vector<CatalogRefreshOptions> catalogRefreshes;
  std::optional<SplitTunnelEditor> splitTunnelEditor;
  int queueClears = 0;
  int heartbeatStarts = 0;
  int heartbeatStops = 0;
  void refreshBackendCatalog(HomePageState &, CatalogRefreshOptions options) override {
    catalogRefreshes.push_back(options);
  }
  // Keeps only the latest editor, which a test can then use as the opened view would.
  void openSplitTunnelView(HomePageState &, SplitTunnelEditor editor) override {
    splitTunnelEditor = std::move(editor);
  }
  void clearConnectionEventQueue(HomePageState &) override { ++queueClears; }
  void reportSessionEndOnShutdown(HomePageState &) override {
    hooks.push_back("reportSessionEndOnShutdown");
  }
  void detachConnectionEventReporter(HomePageState &) override {
    hooks.push_back("detachConnectionEventReporter");
  }
  void clearAppIconBadge() override { hooks.push_back("clearAppIconBadge"); }
  bool quitAnswer = false;
  int quitDialogs = 0;
  // Counts the dialog and answers from `quitAnswer`, which is false unless a test says otherwise.
  QCoro::Task<bool> showQuitDialog() override {
    ++quitDialogs;
    const bool answer = quitAnswer;
    co_return answer;
  }
  void startApiHeartbeat(HomePageState &) override { ++heartbeatStarts; }
  void stopApiHeartbeat(HomePageState &) override { ++heartbeatStops; }
  int hookCount(const std::string &name) const {
    return static_cast<int>(std::count(hooks.begin(), hooks.end(), name));
  }

  void showMessage(const std::string &text) override { messages.push_back(text); }
  void routeToImportConfig(const std::string &text) override { importRoutes.push_back(text); }
  QCoro::Task<std::optional<UnavailableProtocolAction>> showUnavailableProtocolDialog(
      bool) override {
    ++dialogs;
    // An empty answer, the default, stands for a dialog that ended without a chosen action.
    co_return dialogAnswer;
  }
  std::vector<ProtocolPreferenceOption> protocolPreferenceOptions(
      const HomePageState &, const domain::VpnProfile &) override {
    // The same list is returned for whichever profile is asked about, so a test that needs options
    // per location cannot get them from here.
    return options;
  }
  void reportConnectionEvent(const std::string &profileId, const std::string &type,
                             std::optional<std::string> reason,
                             std::optional<std::int64_t> duration, Json metadata) override {
    events.push_back({profileId, type, std::move(reason), duration, std::move(metadata)});
  }
  // Flattens the events to "type:profile", for example "connected:prof-1", so a test can compare
  // order and owner in one go.
  std::vector<std::string> eventTypes() const {
    std::vector<std::string> types;
    for (const RecordedEvent &event : events) types.push_back(event.type + ":" + event.profileId);
    return types;
  }
};

// Keeps values for the lifetime of the object, so two pages given the same store see each other's
// entries.
class MemorySecureStore final : public storage::SecureStore {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> read(const std::string &key) override {
    auto found = values.find(key);
    // An absent key gives no value, which is distinct from a stored empty string.
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string &key, const std::string &value) override { values[key] = value; }
  void remove(const std::string &key) override { values.erase(key); }
  std::vector<std::string> keys() override {
    std::vector<std::string> result;
    // The map is sorted, so the keys come out in alphabetical order and not in the order they were
    // written.
    for (const auto &entry : values) result.push_back(entry.first);
    return result;
  }
  void removeAll() override { values.clear(); }
};

// A backend protocol as a protocol option of a location.
inline ProtocolPreferenceOption backendOption(std::int64_t id, const std::string &slug,
                                              const std::string &name,
                                              domain::VpnProtocol protocol) {
  ProtocolPreferenceOption option;
  option.backendProtocol.id = id;
  option.backendProtocol.slug = slug;
  option.backendProtocol.name = name;
  option.backendProtocol.protocol = protocol;
  // Derived from the backend protocol by the helper the application uses, so the fields it reads
  // have to be filled in first.
  option.key = backendProtocolPreferenceKey(option.backendProtocol);
  option.protocol = protocol;
  option.label = name;
  return option;
}

// Its id 7 and slug match the issues scripted as issuedProfile("p1", 11, 7, "vless"), so a request
// and its answer name the same protocol.
inline ProtocolPreferenceOption vlessOption() {
  return backendOption(7, "vless", "VLESS", domain::VpnProtocol::vless);
}

// A catalogue location the backend issues profiles for.
inline VpnServer backendLocation(const std::string &id, const std::string &city) {
  domain::VpnProfile profile;
  profile.id = id;
  profile.name = city;
  profile.city = city;
  // The location itself is a WireGuard one, and its last tag says so too. Other protocols have to
  // be added by the test through tags and options.
  profile.protocol = domain::VpnProtocol::wireGuard;
  profile.tags =
      std::vector<std::string>{"backend", "backend-selection:auto", "backend-location-name:" + city,
                               "backend-protocol-type:wireguard"};
  return VpnServer{profile, std::nullopt, ServerHealthStatus::ready};
}

inline api::IssuedProfile issuedProfile(
    const std::string &profileId, std::int64_t serverId, std::int64_t protocolId,
    const std::string &protocolName,
    std::vector<api::ConnectionFallbackCandidate> candidates = {}) {
  api::IssuedProfile issued;
  issued.profileId = profileId;
  // Differs from the profile id on purpose: for "p1" the inner profile is "issued-p1", so a test
  // can tell which of the two ids was used.
  issued.profile.id = "issued-" + profileId;
  issued.profile.name = "Issued " + profileId;
  issued.profile.city = "Frankfurt";
  // Fixed to VLESS whatever `protocolName` says; the name goes only into the response below.
  issued.profile.protocol = domain::VpnProtocol::vless;
  issued.profile.rawConfig = "{}";
  // With serverId 11 and protocolId 7 the answer names server "srv-11", shown as "Server 11", and
  // protocol 7. The type is "singbox" for each protocol.
  issued.response = Json{
      {"server",
       {{"id", serverId},
        {"slug", "srv-" + std::to_string(serverId)},
        {"name", "Server " + std::to_string(serverId)}}},
      {"protocol",
       {{"id", protocolId}, {"slug", protocolName}, {"name", protocolName}, {"type", "singbox"}}}};
  issued.fallbackCandidates = std::move(candidates);
  return issued;
}

// Writes the same ids twice: `selection` holds what a manual request for this fallback would send,
// and `candidate` holds the names that describe it.
inline api::ConnectionFallbackCandidate candidate(int rank, std::int64_t serverId,
                                                  std::int64_t protocolId,
                                                  const std::string &protocolName) {
  api::ConnectionFallbackCandidate result;
  result.rank = rank;
  result.selection = Json{{"selection_mode", "manual"},
                          {"server_id", serverId},
                          {"protocol_id", protocolId},
                          {"protocol_slug", protocolName}};
  result.candidate = Json{{"server_id", serverId},
                          {"server_name", "Server " + std::to_string(serverId)},
                          {"protocol_id", protocolId},
                          {"protocol_name", protocolName}};
  return result;
}

// The controller over the fakes, advanced by hand on the fake clock.
struct ControllerHarness {
  std::shared_ptr<api::testing::FakeClock> clock = std::make_shared<api::testing::FakeClock>();
  std::shared_ptr<FakeVpnPlatform> platform = std::make_shared<FakeVpnPlatform>();
  std::shared_ptr<FakeControlPlane> controlPlane = std::make_shared<FakeControlPlane>();
  std::shared_ptr<RecordingNeighbours> neighbours = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
  std::shared_ptr<DiagnosticLog> log = std::make_shared<DiagnosticLog>(clock, nullptr);
  std::shared_ptr<HomePageState> page;
  // The states in the order the page showed them, with repeats in a row left out.
  std::vector<ConnectionStateType> shownStates;
  // Rebuilds the page asked for, and what a tick of the session clock alone calls.
  int rebuilds = 0;
  std::function<void()> elapsedTick;

  // Test-only: the page's records, to set up a state no intent reaches directly.
  HomePageTestSeam seam() { return HomePageTestSeam::of(*page); }

  // Builds a page that looks started, with two locations and the automatic choice selected.
  // Without a preference store it passes a null one, so a test about saved settings must bring its
  // own.
  explicit ControllerHarness(std::shared_ptr<storage::PreferenceStore> preferences = nullptr) {
    HomePageEnvironment environment;
    environment.preferenceStore = std::move(preferences);
    environment.clock = clock;
    environment.platform = platform;
    environment.log = log;
    environment.secureStore = secure;
    giveRoles(environment, neighbours);
    // Both callbacks capture this harness by address, so it must stay where it was built and not
    // be copied or moved.
    environment.onElapsedChanged = [this] {
      if (elapsedTick) elapsedTick();
    };
    environment.onChanged = [this] {
      ++rebuilds;
      // `page` is still null while create() runs, so a change reported during creation counts as a
      // rebuild but adds no state. Three reports of connecting, connecting and connected add two
      // entries.
      if (page &&
          (shownStates.empty() || shownStates.back() != page->connection().connectionState)) {
        shownStates.push_back(page->connection().connectionState);
      }
    };
    // The environment is moved away here, so what follows is set through the seam on the finished
    // page.
    page = HomePageState::create(std::move(environment));
    // As after start-up, without running it.
    HomePageTestSeam::of(*page).settings().bootstrapped = true;
    HomePageTestSeam::of(*page).settings().capabilities.supportsLifecycle = true;
    HomePageTestSeam::of(*page).controlPlane() = controlPlane;
    HomePageTestSeam::of(*page).selection().servers = {backendLocation("loc-de", "Frankfurt"),
                                                       backendLocation("loc-nl", "Amsterdam")};
    // Tests that need a fixed location replace this with the id of one of the two above.
    HomePageTestSeam::of(*page).selection().selectedServerId = "auto";
  }

  bool logged(const std::string &level, const std::string &message) const {
    for (const platform::VpnLogEntry &entry : log->entries()) {
      // Both level and text must match exactly; a fragment of the message is not enough.
      if (entry.level == level && entry.message == message) return true;
    }
    return false;
  }

  // Moves the fake clock in steps so every timer and pause of the flows gets its turn.
  void advance(std::chrono::milliseconds total,
               std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    // Whole steps only, so a total that is not a multiple of the step overshoots: 250 ms in steps
    // of 100 ms moves the clock by 300 ms.
    for (std::chrono::milliseconds done{0}; done < total; done += step) clock->advance(step);
  }

  // advance() with the page's one-second snapshot poll running, as it does in the app.
  void advancePolling(std::chrono::seconds total) {
    for (std::chrono::seconds done{0}; done < total; ++done) {
      advance(std::chrono::seconds(1));
      // The poll starts at once, and its handle is dropped without waiting. QCoro lets such a
      // coroutine run on, so a read held at a gate can outlast its round and overlap the next
      // poll.
      QCoro::Task<> poll = page->refreshConnectionSnapshot();
    }
  }
};

}  // namespace corvane::home::testing
