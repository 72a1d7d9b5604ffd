#pragma once

// Where the account screens reach the backend: sign-in and registration, sign-out, account
// deletion, the local data reset and the return to a fresh guest identity. Actions a screen
// waits on answer the text to show (none on success) instead of failing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/account/account_service.h"
#include "client/app/api/account/local_time_zone.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/app_language.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/home_page_state.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"
#include "client/l10n/app_localizations.h"

namespace corvane::api {
class ControlPlaneStore;
}

namespace corvane::home {

// What the sign-in or registration form sends.
struct AuthSubmission {
  AuthMode mode = AuthMode::login;
  std::string email;
  std::string password;
  std::string name;
};

// The localised texts the bridge answers or shows.
struct AccountBridgeTexts {
  std::string enterPasswordToDelete;
  std::string accountDeletedCorvanevpnIsBackIn;
  std::string yourAccountSessionExpiredCorvanevpnIs;
  std::string localAppDataClearedCorvanevpnIs;

  static AccountBridgeTexts of(const l10n::AppLocalizations &texts);
};

struct AccountBridgeEnvironment {
  // Both required: the account's tokens and the guest identity live in them.
  std::shared_ptr<storage::PreferenceStore> preferenceStore;
  std::shared_ptr<storage::SecureStore> secureStore;
  std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
  std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system();
  api::TimeZoneName timeZoneName = api::localTimeZoneName;
  // Empty: collected from the application and the system.
  std::function<api::CorvaneClientMetadata()> clientMetadata;
  // The build's API addresses, before those the backend announced; empty: from the
  // environment.
  std::function<api::CorvaneApiConfig()> builtApiConfig;
  // A fresh control plane for a new guest identity; the bridge owns and closes what it
  // answers. Empty: the application's service over the two stores.
  std::function<ControlPlaneBuild()> createControlPlane;
  // Starts a catalogue refresh with the page's control plane, not waited for. Empty: the
  // page's own refresh.
  std::function<void(CatalogRefreshOptions)> refreshCatalog;
  // Starts loading the signed-in account's catalogue with the page's control plane, not
  // waited for.
  std::function<void()> refreshAccessAfterAuthentication;
  // The account's catalogue is no longer loaded; run inside the page's state update.
  std::function<void()> resetAccountAccess;
  // Switches the interface language (the root view's language-change handler).
  std::function<void(app::AppLanguage)> changeLanguage;
  // Empties the diagnostics log kept in memory.
  std::function<void()> clearDiagnosticLog;
  // The texts of the language active at the moment; empty: English.
  std::function<AccountBridgeTexts()> texts;
};

// Held by shared_ptr (create): running actions keep it and the page alive until they end.
class HomeAccountBridge : public std::enable_shared_from_this<HomeAccountBridge> {
 public:
  using AccountAction = std::function<QCoro::Task<>(api::AccountService &service,
                                                    const api::CorvaneClientMetadata &metadata)>;

  static std::shared_ptr<HomeAccountBridge> create(std::shared_ptr<HomePageState> page,
                                                   AccountBridgeEnvironment environment);

  HomeAccountBridge(const HomeAccountBridge &) = delete;
  HomeAccountBridge &operator=(const HomeAccountBridge &) = delete;

  // Signs in or registers; the page turns signed in and the account's catalogue is loaded in
  // the background. A failure leaves the page as it was.
  QCoro::Task<std::optional<std::string>> handleAuthSubmission(AuthSubmission submission);
  // "Corvane <platform> device".
  static std::string deviceName(const api::CorvaneClientMetadata &metadata);
  // Stops a live tunnel as a user's disconnect does, then signs out locally even when the
  // backend refuses, and passes the failure on.
  QCoro::Task<> handleSignOut();
  // Stops a live tunnel, deletes the account and returns to a fresh guest identity. An
  // expired session counts as deleted here.
  QCoro::Task<std::optional<std::string>> handleDeleteAccount(
      std::string password, std::optional<std::string> reason = std::nullopt);
  // Stops a live tunnel and returns every store to its first-start state.
  QCoro::Task<std::optional<std::string>> handleClearLocalAppData();

  // How long before the registered device credential stops counting (five minutes before its
  // expiry) it is renewed.
  static constexpr std::chrono::minutes kDeviceRenewalLead{30};
  static constexpr const char *kDeviceRenewalFailed =
      "CorvaneVPN could not renew this device's sign-in. Sign in again before it expires to keep "
      "your account's access.";
  // While signed in: renews the device credential with the account's own device registration
  // once it is due, else arms a timer for when it will be; a credential without an expiry
  // needs none. Called at start, after a sign-in and on return to the foreground; a failure
  // is logged and shown.
  QCoro::Task<> renewDeviceCredentialIfDue();

  // Runs the action on a fresh API client over the stored API addresses, closed afterwards
  // whatever the outcome.
  QCoro::Task<> withAccountService(AccountAction action);
  QCoro::Task<> clearLocalAccountAndGuestIdentity();
  // A new control plane (so the next call bootstraps a guest afresh) and a signed-out,
  // disconnected page; with `resetLocalState` also no profiles, default preferences and an
  // empty log.
  QCoro::Task<> returnToFreshGuestMode(std::string message, bool resetLocalState = false);

 private:
  HomeAccountBridge(std::shared_ptr<HomePageState> page, AccountBridgeEnvironment environment);

  QCoro::Task<> stopActiveTunnel(std::string logLine);
  void refreshCatalog(CatalogRefreshOptions options);
  ControlPlaneBuild buildControlPlane();
  api::CorvaneClientMetadata clientMetadata() const;
  AccountBridgeTexts texts() const;
  // The build's addresses led by those the backend announced.
  api::CorvaneApiConfig storedApiConfig(api::ControlPlaneStore &store) const;
  // Into the page's diagnostics log while the page lives.
  api::CorvaneApiLog diagnosticLog() const;

  void armDeviceRenewal(std::chrono::milliseconds delay);

  std::shared_ptr<HomePageState> page_;
  AccountBridgeEnvironment env_;
  std::unique_ptr<api::CorvaneTimer> renewalTimer_;
  bool renewalInFlight_ = false;
};

}  // namespace corvane::home
