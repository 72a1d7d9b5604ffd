#pragma once

// The application's composition root: from the machine's facts (platform, folders, API
// addresses, clock) it builds the stores, the control plane, the catalogue, the public
// address, the session events and heartbeat, the latency probes, the help and account
// bridges, the controller and its face, and starts the page.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/app_language.h"
#include "client/app/composition/app_lifecycle.h"
#include "client/app/home/connection_state.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"
#include "client/l10n/app_localizations.h"
#include "client/vpn_platform/closable_vpn_platform.h"
#include "client/vpn_platform/vpn_platform_interface.h"

namespace corvane::telemetry {
class ConnectionEventReporter;
}
namespace corvane::home {
class CatalogRefresh;
class DiagnosticLog;
class HomeAccountBridge;
class HomeConnectionEvents;
class HomePageFace;
class HomePageState;
class HomeSupportBridge;
class HelpCentreFace;
class AccountPanelFace;
class SystemExtensionSetupFace;
class HostAddressResolver;
class ProbeProcessRunner;
class ProtocolTestNetworkSession;
class ProtocolTestRun;
class ProtocolTestStore;
class PublicAddressDisplay;
class ServerLatencyProbes;
}  // namespace corvane::home

namespace corvane::app {

class AppNeighbours;

struct AppEnvironment {
  // Required: the platform contract (the plugin's channel, or a test's script).
  std::shared_ptr<platform::VpnPlatformInterface> platform;
  std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
  std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system();
  // The per-user folder of preferences, secure store and diagnostics log; empty: the
  // system's application-support folder.
  std::filesystem::path appSupportFolder;
  // The build's API addresses, before those the backend announced; empty: from the
  // environment.
  std::function<api::CorvaneApiConfig()> builtApiConfig;
  // Empty: collected from the application and the system, with a fixed fallback.
  std::function<api::CorvaneClientMetadata()> clientMetadata;
  // Where the help centre's document lives; none: the production address.
  std::optional<QUrl> helpCenterUri;
  // Opens a web address in the desktop's handler; empty: QDesktopServices. Tests watch it.
  std::function<bool(const QUrl &)> openUrl;
  // The protocol test's speed-test download address; none: the build's.
  std::optional<QUrl> protocolTestDownloadEndpoint;
  // The services that echo the public address; empty: the defaults.
  std::vector<QUrl> addressEchoServices;
  // Runs the latency probes' ping; null: a real child process.
  std::shared_ptr<home::ProbeProcessRunner> probeRunner;
  // Looks up split-tunnel host names; null: the system resolver.
  std::shared_ptr<home::HostAddressResolver> hostResolver;
  // The device's preferred languages, for the `system` language; empty: the system's.
  std::function<std::vector<AppLocale>()> deviceLocales;
  // The app-icon badge; empty: none.
  std::function<void(home::ConnectionStateType)> setBadge;
  std::function<void()> clearBadge;
  // The quit request was granted; empty: the face only signals it.
  std::function<void()> exitApplication;
  // Whether the platform's tunnel engines are system extensions the user must approve, and
  // which are approved at start-up. Never on Windows (the default): there the setup
  // walkthrough is not shown.
  struct SystemExtensions {
    bool approvalRequired = false;
    std::vector<std::string> approved;
  };
  SystemExtensions systemExtensions;
};

class AppComposition {
 public:
  explicit AppComposition(AppEnvironment environment);
  // Disposes of the page: flows end and the control plane closes.
  ~AppComposition();

  AppComposition(const AppComposition &) = delete;
  AppComposition &operator=(const AppComposition &) = delete;

  // Warms the certificate trust of the API addresses (not waited for), shows the stored
  // theme and language and starts the page. Once.
  void start();

  home::HomePageFace *face() const { return face_.get(); }
  const std::shared_ptr<home::HomePageState> &page() const { return page_; }
  home::CatalogRefresh &catalog() const { return *catalog_; }
  home::HomeConnectionEvents &events() const { return *events_; }
  telemetry::ConnectionEventReporter &eventQueue() const { return *reporter_; }
  home::HomeAccountBridge &account() const { return *account_; }
  home::HomeSupportBridge &support() const { return *support_; }
  home::SystemExtensionSetupFace &systemExtensionSetup() const { return *systemExtensionFace_; }
  home::DiagnosticLog &log() const { return *log_; }
  home::PublicAddressDisplay &publicAddress() const { return *publicAddress_; }
  home::ProtocolTestRun &protocolTestRun() const { return *protocolTestRun_; }
  home::ProtocolTestStore &protocolTests() const { return *protocolTests_; }
  const std::shared_ptr<storage::PreferenceStore> &preferences() const { return preferences_; }
  const std::shared_ptr<storage::SecureStore> &secureStore() const { return secure_; }

  // The active text set (the language chosen, or the device's for `system`).
  const l10n::AppLocalizations &texts() const { return *texts_.back(); }
  // Switches the controller's and the views' texts to the language.
  void applyLanguage(AppLanguage language);

 private:
  api::CorvaneClientMetadata clientMetadata() const;
  api::CorvaneApiConfig builtApiConfig() const;
  void noticeSignedIn();
  void checkDeviceRenewalSoon();

  AppEnvironment env_;
  // What every part of the application calls the platform through: closed once the page is
  // disposed, so a flow that wakes later never reaches the channels, which go after us.
  std::shared_ptr<platform::ClosableVpnPlatform> platform_;
  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<storage::SecureStore> secure_;
  // Every text set used so far: texts handed out earlier keep pointing at live ones.
  std::vector<std::unique_ptr<l10n::AppLocalizations>> texts_;
  std::shared_ptr<home::DiagnosticLog> log_;
  std::shared_ptr<AppNeighbours> neighbours_;
  std::shared_ptr<home::HomePageState> page_;
  std::shared_ptr<home::CatalogRefresh> catalog_;
  std::shared_ptr<home::PublicAddressDisplay> publicAddress_;
  std::shared_ptr<telemetry::ConnectionEventReporter> reporter_;
  std::shared_ptr<home::HomeConnectionEvents> events_;
  std::shared_ptr<home::ServerLatencyProbes> probes_;
  std::shared_ptr<home::ProtocolTestStore> protocolTests_;
  std::shared_ptr<home::ProtocolTestNetworkSession> networkSession_;
  std::shared_ptr<home::ProtocolTestRun> protocolTestRun_;
  std::shared_ptr<home::HomeAccountBridge> account_;
  std::unique_ptr<home::HomeSupportBridge> support_;
  std::unique_ptr<home::HomePageFace> face_;
  // After the face and the bridges: they go first.
  std::unique_ptr<home::HelpCentreFace> helpFace_;
  std::unique_ptr<home::AccountPanelFace> accountFace_;
  std::unique_ptr<home::SystemExtensionSetupFace> systemExtensionFace_;
  // The application's and its windows' states, told to the page and the address display.
  std::unique_ptr<AppLifecycleWatcher> lifecycle_;
  // The device credential's renewal check, due on the next turn of the event loop.
  std::unique_ptr<api::CorvaneTimer> renewalCheck_;
  bool signedInSeen_ = false;
  bool started_ = false;
};

}  // namespace corvane::app
