/*
 * Builds the application's long-lived objects, connects them, starts them and takes them down. The
 * constructor makes storage and the log first, then the page, then the pieces that work on the
 * page, and last the screens and the lifecycle watcher. Pieces that need one another are connected
 * by callbacks that read the members when called, and by a neighbours object filled in at the end.
 * start() applies the stored theme and language before it initialises the page, and the destructor
 * relies on its own fixed order.
 */
#include "client/app/composition/app_composition.h"

#include <QLocale>
#include <QStringList>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/control_plane/visitor_checks.h"
#include "client/app/composition/app_neighbours.h"
#include "client/app/home/account_bridge/home_account_bridge.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/client_metadata.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/diagnostics/diagnostic_log_file.h"
#include "client/app/home/events/home_connection_events.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocol_test/protocol_test_context.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/home/screen_faces/account_panel_face.h"
#include "client/app/home/screen_faces/help_centre_face.h"
#include "client/app/home/screen_faces/system_extension_setup_face.h"
#include "client/app/home/servers/probe_process_runner.h"
#include "client/app/home/servers/server_latency_probes.h"
#include "client/app/home/support/home_support_bridge.h"
#include "client/app/locale_preference_store.h"
#include "client/app/storage/app_support_folder.h"
#include "client/app/storage/file_secure_store.h"
#include "client/app/telemetry/connection_event_reporter.h"
#include "client/app/telemetry/connection_event_store.h"
#include "client/app/theme_preference_store.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/l10n/locale.h"

namespace corvane::app {

namespace {

// Keeps the system's order of preference, which matters because AppLanguage::resolve() takes the
// first match.
std::vector<AppLocale> systemLocales() {
  std::vector<AppLocale> locales;
  for (const QString &tag : QLocale::system().uiLanguages()) {
    locales.push_back(AppLocale::fromTag(tag.toStdString()));
  }
  return locales;
}

// Probes are refused while a connection is up or being made, checked or restored, and whenever the
// page is not mounted. Other connection states allow them.
bool probesAllowed(const home::HomePageState &page) {
  using home::ConnectionStateType;
  const ConnectionStateType state = page.connection().connectionState;
  return page.mounted() && state != ConnectionStateType::connected &&
         state != ConnectionStateType::connecting && state != ConnectionStateType::verifying &&
         state != ConnectionStateType::reconnecting;
}

}  // namespace

AppComposition::AppComposition(AppEnvironment environment) : env_(std::move(environment)) {
  // The defaults are filled in before anything copies these pointers, so the pieces below share
  // one clock and one random source.
  if (!env_.clock) env_.clock = api::CorvaneClock::system();
  if (!env_.random) env_.random = api::CorvaneRandomSource::system();
  // The wrapper replaces env_.platform before it is handed out, so the pieces below reach the
  // platform through this gate. The destructor can then shut them all off with one close().
  platform_ = std::make_shared<platform::ClosableVpnPlatform>(env_.platform);
  env_.platform = platform_;
  const std::filesystem::path folder =
      env_.appSupportFolder.empty() ? storage::defaultAppSupportFolder() : env_.appSupportFolder;
  // The result is kept for later because the log that reports a failure does not exist yet.
  // Construction goes on either way.
  const bool folderReady = storage::ensureAppSupportFolder(folder);
  preferences_ = std::make_shared<storage::PreferenceStore>(folder);
  secure_ = std::make_shared<storage::FileSecureStore>(folder);
  // English is loaded at once because the page is given its texts below, before start() has read
  // the stored language.
  texts_.push_back(l10n::lookupAppLocalizations(l10n::Locale("en")));

  // The folder is captured by value, since the log file outlives this constructor's local
  // variable.
  auto logFile = std::make_shared<home::DiagnosticLogFile>([folder] { return folder; }, env_.clock);
  // The face is told of log changes through the page's own hook.
  log_ = std::make_shared<home::DiagnosticLog>(env_.clock, logFile);
  if (!folderReady) {
    log_->addDiagnosticLog("warn",
                           "Could not create the application folder; settings may not be "
                           "kept.");
  }
  // Breaks a circle: the page needs its neighbours when it is created, yet the neighbours need the
  // page. The object is handed over now and receives its pieces from join() at the end of the
  // constructor.
  neighbours_ = std::make_shared<AppNeighbours>();

  home::HomePageEnvironment page;
  page.clock = env_.clock;
  page.platform = env_.platform;
  page.log = log_;
  page.preferenceStore = preferences_;
  page.secureStore = secure_;
  neighbours_->giveTo(page);
  page.hostResolver = env_.hostResolver;
  // face_ is null until late in this constructor and again after teardown, so a change reported
  // then skips the refresh.
  page.onChanged = [this] {
    if (face_) face_->refresh();
    noticeSignedIn();
  };
  page.onElapsedChanged = [this] {
    if (face_) face_->refreshElapsed();
  };
  // Shared by the page and the account bridge. Each call reads the stored API configuration again,
  // so a rebuilt service picks up what has been saved since. The configuration must be loaded
  // before the store is moved into the service.
  const std::function<home::ControlPlaneBuild()> createControlPlane = [this] {
    auto store =
        std::make_shared<api::ControlPlaneStore>(preferences_, secure_, env_.clock, env_.random);
    api::CorvaneApiConfig config = store->loadApiConfig(builtApiConfig());
    std::shared_ptr<api::ControlPlaneService> service = api::ControlPlaneService::create(
        std::move(config), log_->callback(), clientMetadata(), std::move(store),
        api::ControlPlaneService::Environment{env_.clock, env_.random});
    return home::ControlPlaneBuild{service, home::ConnectControlPlane::over(service)};
  };
  page.createControlPlane = createControlPlane;
  page_ = home::HomePageState::create(std::move(page));
  page_->setTexts(home::SettingsTexts::of(texts()));

  home::CatalogRefreshEnvironment catalog;
  catalog.preferenceStore = preferences_;
  catalog_ = home::CatalogRefresh::create(page_, catalog);

  // The address lookup and the probes hold the page weakly, so they do not keep it alive. Once it
  // is gone, the lookup gets no service, probes are not allowed, the server list is empty and
  // measured latencies are dropped.
  std::weak_ptr<home::HomePageState> weakPage = page_;
  std::vector<QUrl> echo = env_.addressEchoServices.empty() ? api::defaultAddressEchoServices()
                                                            : env_.addressEchoServices;
  publicAddress_ = home::PublicAddressDisplay::create(
      env_.clock, home::lookupThroughControlPlane(
                      [weakPage]() -> std::shared_ptr<api::ControlPlaneService> {
                        const auto live = weakPage.lock();
                        return live ? live->controlPlaneService() : nullptr;
                      },
                      std::move(echo)));

  reporter_ = telemetry::ConnectionEventReporter::create(
      std::make_shared<telemetry::SharedPreferencesConnectionEventStore>(preferences_), env_.clock);
  home::HomeConnectionEventsEnvironment events;
  events.clock = env_.clock;
  events.random = env_.random;
  events.reporter = reporter_;
  events_ = home::HomeConnectionEvents::create(std::move(events));

  std::shared_ptr<home::ProbeProcessRunner> runner =
      env_.probeRunner ? env_.probeRunner : std::make_shared<home::QProcessProbeRunner>(env_.clock);
  // The probes own no server list: they read the page's current one and hand the measured one back
  // through applyServerLatencies().
  probes_ = std::make_shared<home::ServerLatencyProbes>(
      home::LatencyProbeHost{
          .probesAllowed =
              [weakPage] {
                const auto live = weakPage.lock();
                return live && probesAllowed(*live);
              },
          .servers =
              [weakPage] {
                const auto live = weakPage.lock();
                return live ? live->selection().servers : home::ServerList();
              },
          .setServers =
              [weakPage](std::vector<home::VpnServer> servers) {
                if (const auto live = weakPage.lock())
                  live->applyServerLatencies(std::move(servers));
              },
      },
      std::move(runner));

  // The bridge acts on the rest of the application through these callbacks. Those using catalog_
  // need it to exist by the time they run, which holds because it was created above.
  home::AccountBridgeEnvironment account;
  account.preferenceStore = preferences_;
  account.secureStore = secure_;
  account.clock = env_.clock;
  account.random = env_.random;
  account.clientMetadata = [this] { return clientMetadata(); };
  account.builtApiConfig = [this] { return builtApiConfig(); };
  account.createControlPlane = createControlPlane;
  account.refreshCatalog = [this](home::CatalogRefreshOptions options) {
    catalog_->startCatalogRefresh(options);
  };
  account.refreshAccessAfterAuthentication = [this] {
    catalog_->refreshAccessAfterAuthentication(catalog_->currentSource());
  };
  account.resetAccountAccess = [this] { catalog_->resetAccountAccess(); };
  account.changeLanguage = [this](AppLanguage language) {
    // data() is read up to its terminating zero. That works because preferenceValue() returns
    // views of whole string literals, such as "ru" or "system"; a view cut from a longer string
    // would bring extra characters along.
    if (face_) face_->setLanguage(QString::fromUtf8(language.preferenceValue().data()));
  };
  account.clearDiagnosticLog = [this] { log_->clear(); };
  account.texts = [this] { return home::AccountBridgeTexts::of(texts()); };
  account_ = home::HomeAccountBridge::create(page_, std::move(account));

  home::HomeSupportBridge::Environment support;
  support.clock = env_.clock;
  support.random = env_.random;
  support.log = log_;
  support.preferences = preferences_;
  support.secure = secure_;
  support.clientMetadata = [this] { return clientMetadata(); };
  support.builtApiConfig = [this] { return builtApiConfig(); };
  support.warmUpCertificateTrust = [platform = env_.platform](std::vector<std::string> urls) {
    return platform->warmUpCertificateTrust(std::move(urls));
  };
  support.helpCenterUri = env_.helpCenterUri;
  support.texts = [this]() -> const l10n::AppLocalizations & { return texts(); };
  support_ = std::make_unique<home::HomeSupportBridge>(std::move(support));

  // The run and the neighbours joined below get these same two objects. Separate instances would
  // split their state.
  protocolTests_ = std::make_shared<home::ProtocolTestStore>(preferences_);
  networkSession_ = std::make_shared<home::ProtocolTestNetworkSession>(env_.clock, env_.random);
  protocolTestRun_ = std::make_shared<home::ProtocolTestRun>(home::ProtocolTestRunEnvironment{
      .store = protocolTests_,
      .networkSession = networkSession_,
      .random = env_.random,
      .downloadEndpoint = env_.protocolTestDownloadEndpoint,
  });

  home::HomeFaceEnvironment face;
  face.catalog = catalog_;
  face.publicAddress = publicAddress_;
  face.preferenceStore = preferences_;
  face.texts = [this]() -> const l10n::AppLocalizations & { return texts(); };
  face.languageChanged = [this](AppLanguage language) { applyLanguage(language); };
  face.exitApplication = env_.exitApplication;
  const api::CorvaneClientMetadata build = clientMetadata();
  face.appVersion = build.appVersion;
  face.buildNumber = build.appBuild;
  face.protocolTestRun = protocolTestRun_;
  face_ = std::make_unique<home::HomePageFace>(page_, std::move(face));

  home::HelpCentreFace::Environment help;
  // A plain pointer: support_ keeps ownership and has to outlive the help face, which the
  // destructor resets explicitly.
  help.bridge = support_.get();
  // Read when called, so the state describes the page at that moment. It uses face_ unchecked,
  // which is why the help face must be gone before face_ is reset.
  help.pageState = [this] {
    home::IssueReportPageState state;
    state.connectionState = face_->connectionStateName().toStdString();
    state.selectedServerId = face_->selectedServerId().toStdString();
    state.selectedProtocolKey = face_->selectedProtocolKey().toStdString();
    state.selectedProtocolLabel = face_->selectedProtocolLabel().toStdString();
    return state;
  };
  help.texts = [this]() -> const l10n::AppLocalizations & { return texts(); };
  help.openExternal = env_.openUrl;
  helpFace_ = std::make_unique<home::HelpCentreFace>(std::move(help));
  accountFace_ = std::make_unique<home::AccountPanelFace>(
      account_, [this]() -> const l10n::AppLocalizations & { return texts(); });
  home::SystemExtensionSetupFace::Environment extensions;
  extensions.approvalRequired = env_.systemExtensions.approvalRequired;
  extensions.approvedAtStart = env_.systemExtensions.approved;
  extensions.activate = [platform = env_.platform](std::string engine) {
    return platform->activateSystemExtension(std::move(engine));
  };
  extensions.openSettings = [platform = env_.platform] {
    return platform->openSystemExtensionSettings();
  };
  extensions.openExternal = env_.openUrl;
  extensions.texts = [this]() -> const l10n::AppLocalizations & { return texts(); };
  systemExtensionFace_ = std::make_unique<home::SystemExtensionSetupFace>(std::move(extensions));
  // The face gets plain pointers while this class keeps ownership, so all three screens must be
  // built before this call.
  face_->attachScreens(helpFace_.get(), accountFace_.get(), systemExtensionFace_.get());
  // The walkthrough's notices go to the window's notice line.
  QObject::connect(
      systemExtensionFace_.get(), &home::SystemExtensionSetupFace::notice, face_.get(),
      [face = face_.get()](const QString &text) { face->showMessage(text.toStdString()); });

  // Must follow the creation of every piece listed here, since this is where the neighbours given
  // to the page earlier receive them.
  neighbours_->join(AppNeighbourPieces{
      .catalog = catalog_,
      .publicAddress = publicAddress_,
      .events = events_,
      .probes = probes_,
      .face = face_.get(),
      .setBadge = env_.setBadge,
      .clearBadge = env_.clearBadge,
      .protocolTests = protocolTests_,
      .networkSession = networkSession_,
      .protocolTestRun = protocolTestRun_,
      .clock = env_.clock,
      .texts = [this]() -> const l10n::AppLocalizations & { return texts(); },
  });

  // Created last because its callback uses publicAddress_ and page_ without null checks. The
  // address display hears of every state, while the page and the renewal check are reached only if
  // the page is mounted.
  lifecycle_ = std::make_unique<AppLifecycleWatcher>([this](home::AppLifecycleState state) {
    publicAddress_->setAppLifecycleState(state);
    if (!page_->mounted()) return;
    page_->didChangeAppLifecycleState(state);
    // A timer may have slept through the machine's sleep: the renewal is checked again.
    if (state == home::AppLifecycleState::resumed) checkDeviceRenewalSoon();
  });
}

AppComposition::~AppComposition() {
  // The two sources of outside calls, lifecycle changes and the renewal timer, go first so that
  // neither calls into a page being disposed.
  lifecycle_.reset();
  renewalCheck_.reset();
  // The page's last calls (the stop of a tunnel still coming up) go out before the gate
  // closes; whatever wakes after it finds the platform closed.
  page_->dispose();
  platform_->close();
  // Disposed after the page, which holds the log and may still write to it while stopping.
  log_->dispose();
  // The face goes first: the page's hook must find it gone rather than half destroyed.
  helpFace_.reset();
  accountFace_.reset();
  systemExtensionFace_.reset();
  face_.reset();
}

void AppComposition::noticeSignedIn() {
  // page_ is still null if the hook runs while the page is being created. Only a change from
  // signed out to signed in arms the check: staying signed in does nothing, and signing out clears
  // the flag so that the next sign-in arms it again.
  const bool signedIn = page_ && page_->settings().signedIn;
  // Each time the page turns signed in (at start or by a sign-in): the renewal is armed.
  if (signedIn && !signedInSeen_) checkDeviceRenewalSoon();
  signedInSeen_ = signedIn;
}

void AppComposition::checkDeviceRenewalSoon() {
  // Outside the page's state change that noticed it.
  renewalCheck_ = env_.clock->startTimer(std::chrono::milliseconds(0), [this] {
    renewalCheck_.reset();
    // The check may have been armed during construction, before account_ was set, and the page may
    // have been unmounted since.
    if (!account_ || !page_->mounted()) return;
    // The bridge is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would die with this temporary lambda at the first suspension. The shared pointer
    // also keeps the bridge alive until the renewal finishes.
    [](std::shared_ptr<home::HomeAccountBridge> bridge) -> QCoro::Task<> {
      co_await bridge->renewDeviceCredentialIfDue();
    }(account_);
  });
}

void AppComposition::start() {
  if (started_) return;
  started_ = true;
  // Not waited for: the first requests may go out before the trust is warm.
  {
    // A short-lived store, used only to learn the base addresses from the same configuration that
    // createControlPlane loads.
    api::ControlPlaneStore store(preferences_, secure_, env_.clock, env_.random);
    std::vector<std::string> urls;
    for (const QUrl &base : store.loadApiConfig(builtApiConfig()).baseUris()) {
      urls.push_back(base.toString().toStdString());
    }
    // Platform and list are passed as parameters so they survive the suspension. Exceptions are
    // caught inside because nobody awaits the task.
    [](std::shared_ptr<platform::VpnPlatformInterface> platform,
       std::vector<std::string> list) -> QCoro::Task<> {
      try {
        co_await platform->warmUpCertificateTrust(std::move(list));
      } catch (...) {
        // The warm-up only speeds up the first requests.
      }
    }(env_.platform, std::move(urls));
  }
  // The stored theme and language come before initState(), so the page starts with the user's
  // choices already applied.
  face_->applyStoredTheme(ThemePreferenceStore(preferences_).load());
  face_->applyStoredLanguage(LocalePreferenceStore(preferences_).load());
  systemExtensionFace_->start();
  page_->initState();
}

void AppComposition::applyLanguage(AppLanguage language) {
  // Only `system` has no locale of its own and takes the resolved one. value_or() evaluates its
  // argument in any case, so the device's locales are read even for a fixed language.
  AppLocale locale = language.locale().value_or(
      AppLanguage::resolve(env_.deviceLocales ? env_.deviceLocales() : systemLocales(),
                           AppLanguage::supportedLocales()));
  std::unique_ptr<l10n::AppLocalizations> next;
  try {
    next = l10n::lookupAppLocalizations(l10n::Locale(locale.languageCode));
  } catch (const l10n::UnsupportedLocaleError &) {
    // A locale without translations falls back to English instead of failing the language change.
    next = l10n::lookupAppLocalizations(l10n::Locale("en"));
  }
  // Compares the texts, not the chosen members: moving from English to `system` on an English
  // device changes nothing.
  if (next->localeName() == texts().localeName()) return;
  // Older texts are kept, not replaced, because callers may still hold references from texts().
  // Growing the vector moves only the pointers, so those references stay valid. Going from English
  // to Russian and back leaves three entries.
  texts_.push_back(std::move(next));
  // The page holds a copy made from the texts and has to be given a new one. The other pieces
  // fetch theirs through callbacks.
  page_->setTexts(home::SettingsTexts::of(texts()));
}

api::CorvaneClientMetadata AppComposition::clientMetadata() const {
  return home::safeClientMetadata(env_.clientMetadata);
}

// Called afresh for each build, so a function supplied by the environment may return a different
// configuration later.
api::CorvaneApiConfig AppComposition::builtApiConfig() const {
  return env_.builtApiConfig ? env_.builtApiConfig() : api::CorvaneApiConfig::fromEnvironment();
}

}  // namespace corvane::app
