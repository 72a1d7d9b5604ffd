/*
 * Carries the account actions of the home page: signing in or registering, signing out, deleting
 * the account, wiping local data and renewing the device credential. Account requests go through
 * withAccountService, which builds a store, client and service for one action and closes the
 * client afterwards. Actions that end an account stop the tunnel first, while the credentials
 * still stand. Deletion and the wipe then finish in returnToFreshGuestMode, which gives the page a
 * newly built control plane. The page is shared state that may be unmounted during an await, so it
 * is checked again before it is updated.
 */
#include "client/app/home/account_bridge/home_account_bridge.h"

#include "client/l10n/app_localizations_delegate.h"

#include <exception>
#include <utility>
#include <vector>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/control_plane/corvane_local_reset.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/home/client_metadata.h"
#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/stores/home_preference_store.h"

namespace corvane::home {

namespace {

using State = ConnectionStateType;

// Strips ASCII whitespace at both ends and keeps what lies between: " a b\n" has first 1 and last
// 3, so three characters, "a b", remain. Text of nothing but whitespace gives an empty string,
// which callers use as their test for missing input.
std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// The page may be gone by the time the client warms up; nothing is warmed then.
QCoro::Task<> warmUpThroughPlatform(std::weak_ptr<HomePageState> page,
                                    std::vector<std::string> addresses) {
  // The locked pointer lives in the coroutine frame, so the page and its platform stay alive until
  // the warm-up has finished.
  auto alive = page.lock();
  if (!alive || !alive->mounted()) co_return;
  co_await alive->platform().warmUpCertificateTrust(std::move(addresses));
}

}  // namespace

// Copies the strings out of the localizations, so the result stays valid when the language changes
// or the source object goes.
AccountBridgeTexts AccountBridgeTexts::of(const l10n::AppLocalizations &l) {
  return AccountBridgeTexts{
      .enterPasswordToDelete = std::string(l.enterPasswordToDelete()),
      .accountDeletedCorvanevpnIsBackIn = std::string(l.accountDeletedCorvanevpnIsBackIn()),
      .yourAccountSessionExpiredCorvanevpnIs =
          std::string(l.yourAccountSessionExpiredCorvanevpnIs()),
      .localAppDataClearedCorvanevpnIs = std::string(l.localAppDataClearedCorvanevpnIs()),
  };
}

// Asked anew for each message rather than cached, so a texts hook that follows the language takes
// effect at once. Without a hook the messages are English.
AccountBridgeTexts HomeAccountBridge::texts() const {
  return env_.texts ? env_.texts() : AccountBridgeTexts::of(l10n::englishStrings());
}

// The coroutines here call shared_from_this, which throws unless a shared_ptr already owns the
// bridge. Creating it here guarantees that owner.
std::shared_ptr<HomeAccountBridge> HomeAccountBridge::create(std::shared_ptr<HomePageState> page,
                                                             AccountBridgeEnvironment environment) {
  return std::shared_ptr<HomeAccountBridge>(
      new HomeAccountBridge(std::move(page), std::move(environment)));
}

HomeAccountBridge::HomeAccountBridge(std::shared_ptr<HomePageState> page,
                                     AccountBridgeEnvironment environment)
    : page_(std::move(page)), env_(std::move(environment)) {}

// A platform of " linux " gives "Corvane linux device"; a blank one falls back to the word
// "device" and gives "Corvane device device".
std::string HomeAccountBridge::deviceName(const api::CorvaneClientMetadata &metadata) {
  std::string platform = trimmed(metadata.platform);
  if (platform.empty()) platform = "device";
  return "Corvane " + platform + " device";
}

api::CorvaneClientMetadata HomeAccountBridge::clientMetadata() const {
  return safeClientMetadata(env_.clientMetadata);
}

api::CorvaneApiConfig HomeAccountBridge::storedApiConfig(api::ControlPlaneStore &store) const {
  return env_.builtApiConfig ? store.loadApiConfig(env_.builtApiConfig()) : store.loadApiConfig();
}

// The callback is handed to clients and services that can outlive the page or be held by it. A
// weak pointer keeps it from prolonging the page's life; lines logged after the page has gone are
// dropped.
api::CorvaneApiLog HomeAccountBridge::diagnosticLog() const {
  std::weak_ptr<HomePageState> page = page_;
  return [page](const std::string &level, const std::string &message) {
    if (auto alive = page.lock()) alive->addDiagnosticLog(level, message);
  };
}

// Runs one action against a service built for it alone. The service and metadata live in this
// frame, so the action must not keep references to them after it completes. Missing stores and
// errors from the action both reach the caller as exceptions.
QCoro::Task<> HomeAccountBridge::withAccountService(AccountAction action) {
  auto self = shared_from_this();
  if (!env_.preferenceStore || !env_.secureStore) {
    throw std::runtime_error("The account needs the preference and secure stores.");
  }
  const api::CorvaneClientMetadata metadata = clientMetadata();
  auto store = std::make_shared<api::ControlPlaneStore>(env_.preferenceStore, env_.secureStore,
                                                        env_.clock, env_.random);
  api::CorvaneApiConfig config = storedApiConfig(*store);
  api::CorvaneApiLog log = diagnosticLog();
  std::weak_ptr<HomePageState> page = page_;
  api::CorvaneCertificateTrustWarmUp warmUp = [page](std::vector<std::string> addresses) {
    return warmUpThroughPlatform(page, std::move(addresses));
  };
  auto client = std::make_shared<api::CorvaneApiClient>(
      std::move(config), std::move(log), metadata, std::move(warmUp),
      api::CorvaneTransportOptions{.clock = env_.clock});
  api::AccountService service(
      store, std::make_shared<api::AccountStore>(env_.preferenceStore, env_.secureStore), client,
      api::AccountClientEnvironment{env_.clock, env_.random, env_.timeZoneName});
  // The exception is held rather than left to propagate, so the client is closed on success and
  // failure alike before the caller sees the error.
  std::exception_ptr failure;
  try {
    co_await action(service, metadata);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
}

// Gives no text on success, or when the page has gone meanwhile, and otherwise a readable error.
// Exceptions are not passed on to the caller.
QCoro::Task<std::optional<std::string>> HomeAccountBridge::handleAuthSubmission(
    AuthSubmission submission) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await page_->clearAutoSuccessHistory();
    // The lambda is a coroutine whose captures live in the closure, not in its own frame.
    // withAccountService holds the closure as a by-value parameter until the await ends, and
    // submission lives in this frame for as long.
    co_await withAccountService(
        [&submission](api::AccountService &service,
                      const api::CorvaneClientMetadata &metadata) -> QCoro::Task<> {
          const std::string device = deviceName(metadata);
          // Read before the attempt, because the attempt itself may store a token. With none
          // before, a failed sign-in clears what it left; with one before, the failure leaves the
          // stored session alone.
          const auto token = service.accountStore().authToken();
          const bool hadSession = token && !token->empty();
          std::exception_ptr failure;
          try {
            if (submission.mode == AuthMode::registration) {
              co_await service.registerAccount(device, submission.email, submission.name,
                                               submission.password);
            } else {
              co_await service.login(device, submission.email, submission.password);
            }
          } catch (...) {
            failure = std::current_exception();
          }
          // A sign-in that failed after its token was kept (the device step) must not leave
          // half an account behind for the next start to pick up.
          if (failure) {
            if (!hadSession) service.clearLocalSession(false);
            std::rethrow_exception(failure);
          }
        });
    if (!page_->mounted()) co_return std::nullopt;
    page_->showSignedIn(env_.resetAccountAccess);
    if (page_->controlPlane() && env_.refreshAccessAfterAuthentication) {
      env_.refreshAccessAfterAuthentication();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return friendlyApiError(failure);
  co_return std::nullopt;
}

// A failure to stop the tunnel does not prevent the logout, and the page shows the signed-out
// state even if the logout failed. Only then is the error passed on.
QCoro::Task<> HomeAccountBridge::handleSignOut() {
  auto self = shared_from_this();
  co_await page_->clearAutoSuccessHistory();
  std::exception_ptr failure;
  try {
    // The tunnel was issued to the account: it ends as a user's disconnect ends it, closing
    // event included, while the account's credentials still stand.
    co_await stopActiveTunnel("Stopping active VPN tunnel before signing out.");
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await withAccountService(
        [](api::AccountService &service, const api::CorvaneClientMetadata &) -> QCoro::Task<> {
          co_await service.logout();
        });
  } catch (...) {
    // The first error wins: if the tunnel stop failed too, that is the one the caller receives.
    if (!failure) failure = std::current_exception();
  }
  if (page_->mounted()) {
    page_->showSignedOut(env_.resetAccountAccess);
    if (page_->controlPlane()) refreshCatalog(CatalogRefreshOptions{});
  }
  if (failure) std::rethrow_exception(failure);
}

// Unlike signing out, a tunnel that fails to stop ends the deletion before any account request,
// since both steps share one try block. A blank password is answered with a text and no tunnel is
// touched.
QCoro::Task<std::optional<std::string>> HomeAccountBridge::handleDeleteAccount(
    std::string password, std::optional<std::string> reason) {
  auto self = shared_from_this();
  const std::string secret = trimmed(password);
  // A copy: co_return moves from an lvalue, which would empty the text for the next time.
  if (secret.empty()) co_return std::optional<std::string>(texts().enterPasswordToDelete);
  page_->addDiagnosticLog("warn", "Signed-in account deletion requested.");

  std::exception_ptr failure;
  bool sessionExpired = false;
  try {
    co_await stopActiveTunnel("Stopping active VPN tunnel before deleting account.");
    try {
      co_await withAccountService(
          [&secret, &reason](api::AccountService &service,
                             const api::CorvaneClientMetadata &) -> QCoro::Task<> {
            co_await service.deleteAccount(secret, reason);
          });
    } catch (const api::CorvaneApiException &error) {
      // A 401 means the session no longer counts, so the local account is cleared instead. Other
      // errors go to the outer handler and leave the page's mode as it was. The flag carries the
      // case out of the handler, where co_await is not allowed.
      if (error.statusCode() != 401) throw;
      sessionExpired = true;
    }
    if (sessionExpired) {
      co_await clearLocalAccountAndGuestIdentity();
      co_await returnToFreshGuestMode(texts().yourAccountSessionExpiredCorvanevpnIs);
    } else {
      co_await returnToFreshGuestMode(texts().accountDeletedCorvanevpnIsBackIn);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return friendlyApiError(failure);
  co_return std::nullopt;
}

// The tunnel stops before anything is erased, so an error there leaves the stored data as it was.
QCoro::Task<std::optional<std::string>> HomeAccountBridge::handleClearLocalAppData() {
  auto self = shared_from_this();
  page_->addDiagnosticLog("warn", "Hidden local app data reset requested.");
  std::exception_ptr failure;
  try {
    co_await stopActiveTunnel("Stopping active VPN tunnel before clearing local app data.");
    const api::CorvaneLocalResetResult result =
        api::CorvaneLocalReset(env_.preferenceStore, env_.secureStore).clearAll();
    // Comes after the wipe and before texts() is read below, so a texts hook that follows the
    // language words the closing message in the system language.
    if (page_->mounted() && env_.changeLanguage) env_.changeLanguage(app::AppLanguage::system);
    page_->addDiagnosticLog(
        "warn", "Local app data reset completed: preferences=" +
                    std::to_string(result.removedPreferenceCount) +
                    ", secure_storage=" + (result.secureStorageCleared ? "true" : "false") + ".");
    co_await returnToFreshGuestMode(texts().localAppDataClearedCorvanevpnIs, true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return friendlyApiError(failure);
  co_return std::nullopt;
}

// Either arms a timer for the due time or renews now. It does nothing while a renewal is running,
// when signed out, or when the stored credential has no expiry.
QCoro::Task<> HomeAccountBridge::renewDeviceCredentialIfDue() {
  auto self = shared_from_this();
  if (renewalInFlight_ || !page_->mounted() || !page_->settings().signedIn || !env_.secureStore ||
      !env_.preferenceStore) {
    co_return;
  }
  const std::optional<api::StoredCredential> device =
      api::AccountStore(env_.preferenceStore, env_.secureStore).registeredCredential();
  if (!device || !device->expiry) co_return;
  // With a margin of five minutes and a lead of thirty, a credential expiring 120 minutes from now
  // falls due after 120 - 5 - 30 = 85 minutes.
  const auto due = *device->expiry - api::StoredCredential::kExpiryMargin - kDeviceRenewalLead;
  const auto now = env_.clock->now();
  if (now < due) {
    // Rounded up so the timer does not fire before the due time: 1.2 ms becomes 2 ms, where
    // cutting to 1 ms would wake too early and only arm again.
    armDeviceRenewal(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    co_return;
  }
  renewalTimer_.reset();
  // There is no suspension between the check at the top and this line, so two calls on the same
  // event loop cannot both start a renewal.
  renewalInFlight_ = true;
  std::exception_ptr failure;
  try {
    co_await withAccountService([](api::AccountService &service,
                                   const api::CorvaneClientMetadata &metadata) -> QCoro::Task<> {
      co_await service.renewDeviceRegistration(deviceName(metadata));
    });
  } catch (...) {
    failure = std::current_exception();
  }
  renewalInFlight_ = false;
  if (!page_->mounted()) co_return;
  // This path arms no timer; another attempt needs another call. The user stays signed in.
  if (failure) {
    page_->addDiagnosticLog("warn",
                            "Device credential renewal failed: " + friendlyApiError(failure));
    page_->prompts().showMessage(kDeviceRenewalFailed);
    co_return;
  }
  page_->addDiagnosticLog("info", "Device credential renewed.");
  // Read back from the store, since the next due time depends on the expiry the renewal has just
  // stored.
  const std::optional<api::StoredCredential> renewed =
      api::AccountStore(env_.preferenceStore, env_.secureStore).registeredCredential();
  if (renewed && renewed->expiry) {
    const auto next = *renewed->expiry - api::StoredCredential::kExpiryMargin - kDeviceRenewalLead;
    // A credential no longer than the lead is renewed again only from the next check on.
    if (next > env_.clock->now()) {
      armDeviceRenewal(std::chrono::ceil<std::chrono::milliseconds>(next - env_.clock->now()));
    }
  }
}

// Storing the new timer replaces the one held before, so the bridge keeps a single pending
// renewal. The callback holds the bridge weakly, because the bridge owns the timer and a strong
// pointer would form a cycle.
void HomeAccountBridge::armDeviceRenewal(std::chrono::milliseconds delay) {
  const std::weak_ptr<HomeAccountBridge> weak = weak_from_this();
  renewalTimer_ = env_.clock->startTimer(delay, [weak] {
    const std::shared_ptr<HomeAccountBridge> self = weak.lock();
    if (!self) return;
    self->renewalTimer_.reset();
    // The bridge is passed as a parameter, which is copied into the coroutine frame. A capture
    // would dangle at the first suspension, as the lambda is a temporary.
    [](std::shared_ptr<HomeAccountBridge> bridge) -> QCoro::Task<> {
      co_await bridge->renewDeviceCredentialIfDue();
    }(self);
  });
}

QCoro::Task<> HomeAccountBridge::clearLocalAccountAndGuestIdentity() {
  auto self = shared_from_this();
  co_await withAccountService(
      [](api::AccountService &service, const api::CorvaneClientMetadata &) -> QCoro::Task<> {
        service.clearLocalSession(true);
        co_return;
      });
}

QCoro::Task<> HomeAccountBridge::stopActiveTunnel(std::string logLine) {
  auto self = shared_from_this();
  const State state = page_->connection().connectionState;
  // An attempt still under way counts as active too, so it cannot go on to finish under an account
  // that is being left.
  if (state != State::connected && state != State::connecting && state != State::verifying &&
      state != State::reconnecting) {
    co_return;
  }
  page_->addDiagnosticLog("info", logLine);
  if (page_->settings().capabilities.supportsLifecycle) {
    co_await page_->disconnectNative(DisconnectOptions{.refreshSnapshot = false});
  } else {
    page_->disconnectPreview();
  }
}

void HomeAccountBridge::refreshCatalog(CatalogRefreshOptions options) {
  if (env_.refreshCatalog) {
    env_.refreshCatalog(options);
  } else {
    page_->catalogue().refreshBackendCatalog(*page_, options);
  }
}

// The caller owns the result and has to close its service if the page never takes it over. Both
// halves of the pair share one service.
ControlPlaneBuild HomeAccountBridge::buildControlPlane() {
  if (env_.createControlPlane) return env_.createControlPlane();
  if (!env_.preferenceStore || !env_.secureStore) {
    throw std::runtime_error("The control plane needs the preference and secure stores.");
  }
  auto store = std::make_shared<api::ControlPlaneStore>(env_.preferenceStore, env_.secureStore,
                                                        env_.clock, env_.random);
  api::CorvaneApiConfig config = storedApiConfig(*store);
  api::CorvaneApiLog log = diagnosticLog();
  std::shared_ptr<api::ControlPlaneService> service = api::ControlPlaneService::create(
      std::move(config), std::move(log), clientMetadata(), std::move(store),
      api::ControlPlaneService::Environment{env_.clock, env_.random, env_.timeZoneName});
  return ControlPlaneBuild{service, ConnectControlPlane::over(service)};
}

// Replaces the page's control plane and puts it in guest mode. With resetLocalState the
// preferences return to their defaults and imported profiles are dropped; without it, as after an
// account deletion, both are kept.
QCoro::Task<> HomeAccountBridge::returnToFreshGuestMode(std::string message, bool resetLocalState) {
  auto self = shared_from_this();
  co_await page_->clearAutoSuccessHistory();
  const std::shared_ptr<api::ControlPlaneService> previous = page_->controlPlaneService();
  // Built before the previous service is closed, so if building throws the page still has a
  // working control plane.
  const ControlPlaneBuild built = buildControlPlane();
  const auto closeBuilt = [&built] {
    if (built.service) built.service->close();
  };
  if (!page_->mounted()) {
    closeBuilt();
    co_return;
  }
  // The createControlPlane hook may hand back the service already in use; closing that would shut
  // the one the page is about to receive.
  if (previous && previous != built.service) previous->close();

  // Nor the stored summary the next refresh would show first (the page drops its copies).
  if (env_.preferenceStore) {
    env_.preferenceStore->remove(api::ControlPlaneStore::kAccessSummaryKey);
    env_.preferenceStore->remove(api::ControlPlaneStore::kAccessSummaryUpdatedAtKey);
  }

  HomePreferences preferences = page_->settings().preferences;
  if (resetLocalState) {
    preferences = HomePreferences::defaults();
    // A failed save is only logged: the defaults still apply to the page for this run.
    if (env_.preferenceStore && !HomePreferenceStore(env_.preferenceStore).save(preferences)) {
      page_->addDiagnosticLog("warn", "Could not save the default preferences.");
    }
  }
  if (!page_->mounted()) {
    closeBuilt();
    co_return;
  }
  // The alongside callback captures this without owning it; self above keeps the bridge alive
  // while this call runs.
  page_->returnToGuestMode(GuestModeReset{.controlPlane = built,
                                          .preferences = std::move(preferences),
                                          .keepImportedProfiles = !resetLocalState,
                                          .alongside = [this, resetLocalState] {
                                            if (env_.resetAccountAccess) env_.resetAccountAccess();
                                            if (resetLocalState && env_.clearDiagnosticLog)
                                              env_.clearDiagnosticLog();
                                          }});

  page_->prompts().showMessage(message);
  // Comes last, so the catalogue is fetched through the new control plane and not the closed one.
  refreshCatalog(CatalogRefreshOptions{});
}

}  // namespace corvane::home
