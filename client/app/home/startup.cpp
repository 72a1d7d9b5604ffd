// From a freshly created page to a running controller: the stores, the platform's answers,
// the first snapshot, the control plane and the selection are gathered first and committed
// in one update; only then are the event channels bound and the snapshot applied, so a
// tunnel that is already up is adopted by a page that knows its servers.

#include <exception>
#include <set>
#include <stdexcept>

#include "client/app/api/account/account_store.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/home/client_metadata.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/stores/profile_store.h"

namespace corvane::home {

namespace {

using domain::VpnConnectionStage;

bool isLiveStage(VpnConnectionStage stage) {
  return stage == VpnConnectionStage::preparing || stage == VpnConnectionStage::connecting ||
         stage == VpnConnectionStage::disconnecting || stage == VpnConnectionStage::reconnecting ||
         stage == VpnConnectionStage::connected;
}

}  // namespace

// A retry may call this again: it does nothing while a run is under way, after a successful commit
// or once the page is unmounted. The running flag is set before the detached task begins, so two
// quick calls start one bootstrap.
void HomePageState::initState() {
  if (startupRunning_ || settings_.bootstrapped || !mounted_) return;
  startupRunning_ = true;
  if (!startupError_.empty()) setHomeState([this] { startupError_.clear(); });
  // The lambda captures nothing and gets the page as a parameter. A coroutine's captures live in
  // the closure object, which may be gone after the first suspension, while parameters are kept in
  // the coroutine frame.
  startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
    try {
      co_await page.bootstrap();
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // The kind only: a platform or store error text may quote paths or settings.
      page.addDiagnosticLog("error", "Start-up failed: " + errorTypeName(error) + ".");
      // Before the commit nothing of the run is kept, so the next toggle or retry starts
      // afresh; after it the page runs and a late step's error is only logged.
      if (page.mounted_ && !page.settings_.bootstrapped) {
        page.setHomeState([&] {
          page.startupError_ =
              "CorvaneVPN could not start: " + connectionProfileErrorMessage(error);
        });
      }
    }
    // Reached after success, after an early return from bootstrap and after a caught error,
    // because the handler above does not rethrow. Left set, the flag would block every later
    // retry.
    page.startupRunning_ = false;
  });
}

// A token alone is not enough: the stored credential must also be usable at the clock's present
// time. A token of blanks such as " \n" counts as none, and so does a missing store.
bool HomePageState::hasStoredAccountSession() const {
  if (!env_.preferenceStore || !env_.secureStore) return false;
  api::AccountStore accounts(env_.preferenceStore, env_.secureStore);
  const std::optional<std::string> token = accounts.authToken();
  if (!token || token->find_first_not_of(" \t\r\n") == std::string::npos) return false;
  const std::optional<api::StoredCredential> credential = accounts.registeredCredential();
  return credential && credential->isUsable(clock()->now());
}

// The platform's answer wins over the stored one. When the query throws, the stored value comes
// back, so bootstrap sees no difference, writes nothing and carries on.
QCoro::Task<bool> HomePageState::loadLaunchAtStartupState(bool stored) {
  const RunGuard run = keepAlive();
  try {
    const bool enabled = co_await platform().getLaunchAtStartup();
    co_return enabled;
  } catch (...) {
    co_return stored;
  }
}

// Imported profiles come first and win over catalogue profiles with the same id, because the
// second loop adds only ids the set has not seen. Imported a, b with catalogue b, c gives a, b, c,
// where b is the imported one.
std::vector<VpnServer> HomePageState::mergeServers(
    const std::vector<domain::VpnProfile> &imported) const {
  std::vector<VpnServer> merged;
  std::set<std::string> ids;
  for (const domain::VpnProfile &profile : imported) {
    ids.insert(profile.id);
    merged.push_back(VpnServer{profile, std::nullopt, ServerHealthStatus::ready});
  }
  for (const domain::VpnProfile &profile : selection_.catalogProfiles) {
    if (ids.insert(profile.id).second) {
      merged.push_back(VpnServer{profile, std::nullopt, ServerHealthStatus::ready});
    }
  }
  return merged;
}

// The order of the candidates decides, not that of the list. For a list a, b, c and candidates x,
// c, a the result is c. With no match it is the first server, and for an empty list an empty id.
std::string HomePageState::firstAvailableServerId(const std::vector<VpnServer> &list,
                                                  const std::vector<std::string> &candidates) {
  for (const std::string &candidate : candidates) {
    for (const VpnServer &server : list) {
      if (server.profile.id == candidate) return candidate;
    }
  }
  if (!list.empty()) return list.front().profile.id;
  return {};
}

// A factory in the environment replaces the whole default construction. Without one, both stores
// are required; the exception leaves bootstrap before anything is committed and becomes the
// start-up error.
ControlPlaneBuild HomePageState::buildControlPlane() {
  if (env_.createControlPlane) return env_.createControlPlane();
  if (!env_.preferenceStore || !env_.secureStore) {
    throw std::runtime_error("The control plane needs the preference and secure stores.");
  }
  auto store =
      std::make_shared<api::ControlPlaneStore>(env_.preferenceStore, env_.secureStore, env_.clock);
  // The config has to be read here, since the store is moved into the service below.
  api::CorvaneApiConfig config = store->loadApiConfig();
  api::ControlPlaneService::Environment environment;
  environment.clock = env_.clock;
  api::CorvaneApiLog log;
  if (env_.log) log = env_.log->callback();
  std::shared_ptr<api::ControlPlaneService> service = api::ControlPlaneService::create(
      std::move(config), std::move(log), safeClientMetadata(), std::move(store), environment);
  return ControlPlaneBuild{service, ConnectControlPlane::over(service)};
}

// The problem's detail goes to the diagnostic log only; the user is shown a fixed text.
void HomePageState::tellPreferenceFileProblem(const storage::PreferenceStore &file) {
  using Problem = storage::PreferenceStore::Problem;
  switch (file.problem()) {
    case Problem::none:
      return;
    case Problem::reset:
      addDiagnosticLog("warn", "Settings reset: " + file.problemDetail());
      prompts().showMessage(settings_.texts.settingsWereReset);
      return;
    case Problem::blocked:
      addDiagnosticLog("warn", "Settings cannot be saved: " + file.problemDetail());
      prompts().showMessage(settings_.texts.settingsCannotBeSaved);
      return;
  }
}

// Results stay in locals until the single setHomeState call, so a run that fails or finds the page
// unmounted before it leaves bootstrapped false, and a retry reads everything again. Each
// suspension is followed by a check before going on, as the page may have been unmounted
// meanwhile.
QCoro::Task<> HomePageState::bootstrap() {
  const RunGuard run = keepAlive();
  const std::shared_ptr<storage::PreferenceStore> preferenceFile = env_.preferenceStore;

  std::vector<domain::VpnProfile> imported;
  std::optional<std::string> saved;
  std::vector<RecentConnection> recent;
  HomePreferences loaded;
  if (preferenceFile) {
    const ProfileStore profiles(preferenceFile);
    imported = profiles.loadProfiles();
    saved = profiles.loadSelectedProfileId();
    recent = profiles.loadRecentConnections();
    loaded = HomePreferenceStore(preferenceFile).load();
    tellPreferenceFileProblem(*preferenceFile);
  }
  const bool accountSession = hasStoredAccountSession();

  if (!co_await run.resume(platform().initialize())) co_return;
  const platform::PlatformCapabilities platformCapabilities = co_await platform().getCapabilities();
  if (!mounted_) co_return;

  // Kept apart because loaded takes over the platform's value below. Only a difference is saved,
  // and a failed save is logged while start-up goes on with the platform's value.
  const bool storedLaunch = loaded.launchAtStartup;
  const bool launch = co_await loadLaunchAtStartupState(storedLaunch);
  if (!mounted_) co_return;
  loaded = loaded.copyWith(HomePreferencesChanges{.launchAtStartup = launch});
  if (launch != storedLaunch && preferenceFile &&
      !HomePreferenceStore(preferenceFile).save(loaded)) {
    addDiagnosticLog("warn", "Could not save the launch at startup setting.");
  }

  domain::VpnConnectionSnapshot snapshot = co_await platform().getConnectionSnapshot();
  if (!mounted_) co_return;
  // The snapshot returned by the hook replaces the first one, so the stage, selection and labels
  // below are worked out from the state after recovery.
  if (platformCapabilities.supportsLifecycle) {
    const domain::VpnConnectionSnapshot first = snapshot;
    snapshot = co_await protocolTestHooks().recoverAbandonedProtocolTest(*this, first);
    if (!mounted_) co_return;
  }

  // Built after the last suspension. From here to the commit the ways out are the mounted check
  // and an exception, and both close the service.
  const ControlPlaneBuild built = buildControlPlane();
  const auto closeBuilt = [&built] {
    if (built.service) built.service->close();
  };
  bool live = false;
  std::string selection;
  // Empty means that no selection was stored, which widens the candidates below and lets
  // applySnapshot override the selection.
  const std::string savedId = saved.value_or("");
  try {
    std::optional<std::int64_t> ipLabelServerId;
    std::optional<std::string> adoptedLabel;
    if (preferenceFile && snapshot.activeProfileId) {
      ipLabelServerId = ProfileStore(preferenceFile).loadIpLabelServer(*snapshot.activeProfileId);
      adoptedLabel =
          ProfileStore(preferenceFile).loadActiveProtocolLabel(*snapshot.activeProfileId);
    }
    if (!mounted_) {
      closeBuilt();
      co_return;
    }
    const std::vector<VpnServer> merged = mergeServers(imported);
    live = isLiveStage(snapshot.stage);
    // The value "auto" is kept without a lookup in the server list, even when a tunnel is already
    // live.
    if (savedId == "auto") {
      selection = "auto";
    } else {
      std::vector<std::string> candidates;
      // The active profile goes first when the tunnel is live or nothing was saved. Live on b with
      // a saved gives b, a; disconnected on b with a saved gives only a; disconnected on b with
      // nothing saved gives b.
      if ((live || savedId.empty()) && snapshot.activeProfileId) {
        candidates.push_back(*snapshot.activeProfileId);
      }
      if (!savedId.empty()) candidates.push_back(savedId);
      selection = firstAvailableServerId(merged, candidates);
    }
    telemetry().attachConnectionEventReporter(*this, built.service);
    setHomeState([&] {
      selection_.importedProfiles = imported;
      selection_.recentConnections = recent;
      settings_.preferences = loaded;
      settings_.signedIn = accountSession;
      controlPlaneService_ = built.service;
      controlPlane_ = built.connect;
      selection_.servers = merged;
      selection_.selectedServerId = selection;
      // Keeps the saved id even when the selection fell back to another server: a saved x that is
      // no longer listed stays remembered while the first server is selected.
      selection_.rememberedSelectedProfileId = savedId;
      settings_.capabilities = platformCapabilities;
      connection_.wantsVpnConnected = live;
      // The label and the server id were looked up for the active profile whatever its stage, so
      // they are taken over only when the tunnel is live.
      if (live) connection_.adoptedProtocolLabel = adoptedLabel;
      if (live && ipLabelServerId && snapshot.activeProfileId) {
        network_.rotatingIpServer = RotatingIpServer{*snapshot.activeProfileId, *ipLabelServerId};
      }
      settings_.bootstrapped = true;
    });
  } catch (...) {
    // Nothing took the service over: it must not outlive a start-up that failed.
    if (controlPlaneService_ != built.service) closeBuilt();
    // Goes on to the handler in initState, which shows the error as long as bootstrapped is still
    // false.
    throw;
  }

  // The page is committed from here on: an exception in these steps is logged by initState but
  // sets no start-up error.
  bindNativeStreamsIfNeeded();
  applySnapshot(snapshot, SnapshotFlags{.allowDisconnectedSelectionOverride = savedId.empty()});
  startConnectionPollingIfNeeded();
  catalogue().startServerLatencyProbes(*this);
  catalogue().startCatalogRefresh(*this);
}

}  // namespace corvane::home
