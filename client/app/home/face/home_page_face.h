#pragma once

// What the screens see of the home page's controller: one property with a change signal per
// value they show, list models for the lists, and intents for everything they ask of it. The
// screens never see the controller's records; everything here is a Qt value.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "client/app/api/async_completer.h"
#include "client/app/app_language.h"
#include "client/app/home/face/face_list_model.h"
#include "client/app/home/face/face_values.h"
#include "client/app/home/face/protocol_picker_face.h"
#include "client/app/home/face/split_tunnel_session.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/servers/server_location_groups.h"
#include "client/app/home/stores/recent_connection.h"
#include "client/app/storage/preference_store.h"
#include "client/app/theme_preference_store.h"
#include "client/l10n/app_localizations.h"

namespace corvane::home {

class HomePageState;
class CatalogRefresh;
class PublicAddressDisplay;
class ProtocolPickerFace;
class ProtocolTestRun;

struct HomeFaceEnvironment {
  // May be null: the catalogue status reads ready, the access "Guest mode" or from the page.
  std::shared_ptr<CatalogRefresh> catalog;
  // May be null: no "checking" state for the public address.
  std::shared_ptr<PublicAddressDisplay> publicAddress;
  // Where the theme and the language are kept; null: they are only applied.
  std::shared_ptr<storage::PreferenceStore> preferenceStore;
  // The active text set; empty: English.
  std::function<const l10n::AppLocalizations &()> texts;
  // A new language was chosen (the controller's and the views' texts follow it).
  std::function<void(app::AppLanguage)> languageChanged;
  // The quit request was granted; empty: the face only signals it.
  std::function<void()> exitApplication;
  // The protocol test the picker starts; null: the picker offers none.
  std::shared_ptr<ProtocolTestRun> protocolTestRun;
  // The installed version and build number, as the application reports them; empty: not
  // known.
  std::string appVersion;
  std::string buildNumber;
};

class HomePageFace : public QObject {
  Q_OBJECT

 public:
  enum ConnectionState { Disconnected, Connecting, Verifying, Connected, Reconnecting, Error };
  Q_ENUM(ConnectionState)
  enum Nav { Dashboard, Speedtest, Security, Settings, Help };
  Q_ENUM(Nav)

 private:
  // Connection.
  Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
  Q_PROPERTY(QString connectionStateName READ connectionStateName NOTIFY connectionStateChanged)
  Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
  Q_PROPERTY(QString publicIp READ publicIp NOTIFY publicIpChanged)
  Q_PROPERTY(bool publicIpChecking READ publicIpChecking NOTIFY publicIpChanged)
  Q_PROPERTY(bool showRotatingIp READ showRotatingIp NOTIFY publicIpChanged)
  Q_PROPERTY(QString liveProtocolLabel READ liveProtocolLabel NOTIFY liveProtocolLabelChanged)
  Q_PROPERTY(QVariantMap connectFailure READ connectFailure NOTIFY connectFailureChanged)
  Q_PROPERTY(int verificationAttempt READ verificationAttempt NOTIFY verificationChanged)
  Q_PROPERTY(int verificationStepCount READ verificationStepCount NOTIFY verificationChanged)
  Q_PROPERTY(bool disconnectInProgress READ disconnectInProgress NOTIFY actionsChanged)
  Q_PROPERTY(bool connectActionInFlight READ connectActionInFlight NOTIFY actionsChanged)
  Q_PROPERTY(QString startupError READ startupError NOTIFY startupChanged)
  Q_PROPERTY(bool started READ started NOTIFY startupChanged)
  // Navigation and overlays.
  Q_PROPERTY(Nav nav READ nav NOTIFY navChanged)
  Q_PROPERTY(bool showServerList READ showServerList NOTIFY navChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
  Q_PROPERTY(QString accessStatusText READ accessStatusText NOTIFY accountChanged)
  Q_PROPERTY(bool authPanelVisible READ authPanelVisible NOTIFY accountChanged)
  Q_PROPERTY(QString authMode READ authMode NOTIFY accountChanged)
  Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY dialogChanged)
  Q_PROPERTY(bool protocolPickerOpen READ protocolPickerOpen NOTIFY dialogChanged)
  // Selection and catalogue.
  Q_PROPERTY(QVariantMap activeServer READ activeServer NOTIFY selectionChanged)
  Q_PROPERTY(bool autoLocationActive READ autoLocationActive NOTIFY selectionChanged)
  Q_PROPERTY(QString autoServerName READ autoServerName NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedServerId READ selectedServerId NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedProtocolKey READ selectedProtocolKey NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedProtocolLabel READ selectedProtocolLabel NOTIFY selectionChanged)
  Q_PROPERTY(QString catalogStatus READ catalogStatus NOTIFY catalogChanged)
  Q_PROPERTY(QString emptyServerListText READ emptyServerListText NOTIFY catalogChanged)
  // Servers in the catalogue, whatever the search and category hide.
  Q_PROPERTY(int serverCount READ serverCount NOTIFY catalogChanged)
  // The chosen category while the catalogue still has it; empty otherwise.
  Q_PROPERTY(QString activeCategorySlug READ activeCategorySlug NOTIFY categorySlugChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(
      QString categorySlug READ categorySlug WRITE setCategorySlug NOTIFY categorySlugChanged)
  Q_PROPERTY(corvane::home::FaceListModel *locations READ locations CONSTANT)
  Q_PROPERTY(corvane::home::FaceListModel *categories READ categories CONSTANT)
  Q_PROPERTY(corvane::home::FaceListModel *recentConnections READ recentConnections CONSTANT)
  Q_PROPERTY(corvane::home::FaceListModel *protocolOptions READ protocolOptions CONSTANT)
  // Settings and policy.
  Q_PROPERTY(QVariantMap preferences READ preferences NOTIFY preferencesChanged)
  Q_PROPERTY(QVariantMap capabilities READ capabilities NOTIFY capabilitiesChanged)
  Q_PROPERTY(QVariantList dnsFeatureStatuses READ dnsFeatureStatuses NOTIFY preferencesChanged)
  Q_PROPERTY(QString dnsProtectionModeLabel READ dnsProtectionModeLabel NOTIFY preferencesChanged)
  Q_PROPERTY(bool supportsFamilyFilter READ supportsFamilyFilter NOTIFY policyChanged)
  Q_PROPERTY(QString securityPolicyName READ securityPolicyName NOTIFY policyChanged)
  Q_PROPERTY(QVariantList compatibilityOptions READ compatibilityOptions NOTIFY policyChanged)
  // The split-tunnel editor while it is open; null otherwise.
  Q_PROPERTY(
      corvane::home::SplitTunnelSession *splitTunnel READ splitTunnel NOTIFY splitTunnelRequested)
  // The root view.
  Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
  Q_PROPERTY(bool isDark READ isDark NOTIFY themeModeChanged)
  Q_PROPERTY(QString language READ language NOTIFY languageChanged)
  Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY languageChanged)
  // The bare code of the active text set ("en", "ar"): what CorvaneLocalization shows.
  Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
  // The help centre's and the sign-in panel's own faces (null until attached).
  Q_PROPERTY(QObject *help READ help CONSTANT)
  Q_PROPERTY(QObject *account READ account CONSTANT)
  // The system-extension setup walkthrough's face (null until attached) and whether it shows;
  // never on Windows, whose plugin reports no extension to approve.
  Q_PROPERTY(QObject *systemExtension READ systemExtension CONSTANT)
  Q_PROPERTY(bool systemExtensionSetupVisible READ systemExtensionSetupVisible NOTIFY
                 systemExtensionSetupVisibleChanged)
  // The protocol picker's session (rows, test card, running card) while it is open.
  Q_PROPERTY(corvane::home::ProtocolPickerFace *protocolPicker READ protocolPicker CONSTANT)
  // The about section's version and build number (either may be empty).
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
  Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)

 public:
  HomePageFace(std::shared_ptr<HomePageState> page, HomeFaceEnvironment environment,
               QObject *parent = nullptr);
  ~HomePageFace() override;

  // Reads the controller afresh and signals what changed; the controller's change hook. A
  // large server list is taken on the event loop's next turn, once for all the changes
  // announced until then: a catalogue apply announces several in one turn, and comparing
  // thousands of servers for each held the window.
  void refresh();
  // Only the session clock moved: signals elapsedSeconds alone when it changed.
  void refreshElapsed();

  ConnectionState connectionState() const;
  QString connectionStateName() const;
  int elapsedSeconds() const;
  QString publicIp() const;
  bool publicIpChecking() const;
  bool showRotatingIp() const;
  QString liveProtocolLabel() const;
  QVariantMap connectFailure() const;
  int verificationAttempt() const;
  int verificationStepCount() const;
  bool disconnectInProgress() const;
  bool connectActionInFlight() const;
  QString startupError() const;
  bool started() const;
  Nav nav() const;
  bool showServerList() const;
  bool signedIn() const;
  QString accessStatusText() const;
  bool authPanelVisible() const;
  QString authMode() const;
  QVariantMap dialog() const { return dialog_; }
  bool protocolPickerOpen() const { return pickerClosed_.has_value(); }
  QVariantMap activeServer() const;
  bool autoLocationActive() const;
  QString autoServerName() const;
  QString selectedServerId() const;
  QString selectedProtocolKey() const;
  QString selectedProtocolLabel() const;
  QString catalogStatus() const;
  QString emptyServerListText() const;
  int serverCount() const;
  QString activeCategorySlug() const;
  QString searchText() const { return searchText_; }
  void setSearchText(const QString &text);
  QString categorySlug() const { return categorySlug_; }
  void setCategorySlug(const QString &slug);
  FaceListModel *locations() const { return locations_; }
  FaceListModel *categories() const { return categories_; }
  FaceListModel *recentConnections() const { return recent_; }
  FaceListModel *protocolOptions() const { return protocols_; }
  QVariantMap preferences() const;
  QVariantMap capabilities() const;
  QVariantList dnsFeatureStatuses() const;
  QString dnsProtectionModeLabel() const;
  bool supportsFamilyFilter() const;
  QString securityPolicyName() const;
  QVariantList compatibilityOptions() const;
  SplitTunnelSession *splitTunnel() const { return splitTunnel_; }
  QString themeMode() const;
  bool isDark() const;
  QString language() const;
  Qt::LayoutDirection layoutDirection() const;
  QString localeName() const;
  QObject *help() const { return help_; }
  QObject *account() const { return account_; }
  QObject *systemExtension() const { return systemExtension_; }
  bool systemExtensionSetupVisible() const;
  ProtocolPickerFace *protocolPicker() const { return picker_; }
  QString appVersion() const { return QString::fromStdString(env_.appVersion); }
  QString buildNumber() const { return QString::fromStdString(env_.buildNumber); }
  // Set once, before any view reads them; the face does not own them. `systemExtension`
  // signals `visibleChanged` and has a `visible` property.
  void attachScreens(QObject *help, QObject *account, QObject *systemExtension = nullptr);

  // --- intents ------------------------------------------------------------------------------
  Q_INVOKABLE void toggleConnection();
  Q_INVOKABLE void selectServer(const QString &id);
  Q_INVOKABLE void selectAuto();
  Q_INVOKABLE void selectRecent(int index);
  // "auto" or an option's key.
  Q_INVOKABLE void selectProtocol(const QString &key);
  Q_INVOKABLE void setNav(int nav);
  Q_INVOKABLE void openServerList();
  Q_INVOKABLE void closeServerList();
  // The dashboard's location strip was tapped: a catalogue at least an hour old is refreshed
  // in the background.
  Q_INVOKABLE void refreshCatalogIfDue();
  // The protocol card was tapped: the picker sheet opens (`protocolPickerOpen`).
  Q_INVOKABLE void openProtocolPicker();
  // A failed start-up starts again; an unavailable server list loads again.
  Q_INVOKABLE void retry();
  Q_INVOKABLE void dismissConnectFailure();
  Q_INVOKABLE void setKillSwitch(bool enabled);
  Q_INVOKABLE void setThreatToggle(const QString &key, bool enabled);
  Q_INVOKABLE void setStableConnection(bool enabled);
  Q_INVOKABLE void setLaunchAtStartup(bool enabled);
  Q_INVOKABLE void setShowNotifications(bool enabled);
  Q_INVOKABLE void setTelemetryEnabled(bool enabled);
  // "auto" (or empty) for Auto, else an option's key.
  Q_INVOKABLE void setDefaultProtocol(const QString &key);
  // Empty for automatic.
  Q_INVOKABLE void setCompatibilityCountry(const QString &code);
  Q_INVOKABLE void openSplitTunnelSettings();
  // "system", "light" or "dark".
  Q_INVOKABLE void setThemeMode(const QString &mode);
  // "system" or a language code ("en", "ar", ...).
  Q_INVOKABLE void setLanguage(const QString &value);
  // "login" or "register".
  Q_INVOKABLE void openAuthPanel(const QString &mode);
  Q_INVOKABLE void dismissAuthPanel();
  // A screen's own notice, shown where the controller's are (`message`).
  Q_INVOKABLE void showNotice(const QString &text) { emit message(text); }
  Q_INVOKABLE void requestQuit();
  // The answer to `dialog`: for "quit", "disconnectAndQuit" or anything else to stay; for
  // "unavailableProtocol", "useAuto", "chooseProtocol" or anything else to cancel.
  Q_INVOKABLE void answerDialog(const QString &answer);
  Q_INVOKABLE void closeProtocolPicker();

  // --- what the application's prompts ask of the views --------------------------------------
  void showMessage(const std::string &text);
  // Opens the split-tunnel editor over the controller's list (replacing one still open).
  void openSplitTunnelEditor(SplitTunnelEditor editor);
  QCoro::Task<bool> askQuit();
  QCoro::Task<std::optional<UnavailableProtocolAction>> askUnavailableProtocol(
      bool offerChooseAnother);
  // Completes once the picker has closed.
  QCoro::Task<> showProtocolPicker();
  // Shown theme and language, as loaded at start-up (nothing is saved).
  void applyStoredTheme(app::ThemeMode mode);
  void applyStoredLanguage(app::AppLanguage language);

  HomePageState &page() const { return *page_; }

 signals:
  void connectionStateChanged();
  void elapsedSecondsChanged();
  void publicIpChanged();
  void liveProtocolLabelChanged();
  void connectFailureChanged();
  void verificationChanged();
  void actionsChanged();
  void startupChanged();
  void navChanged();
  void accountChanged();
  void dialogChanged();
  void selectionChanged();
  void catalogChanged();
  void searchTextChanged();
  void categorySlugChanged();
  void preferencesChanged();
  void capabilitiesChanged();
  void policyChanged();
  void themeModeChanged();
  void languageChanged();
  void systemExtensionSetupVisibleChanged();
  // A notice for the window's message area (plain text).
  void message(const QString &text);
  void splitTunnelRequested();
  // The quit request was granted.
  void exitApproved();

 private:
  const l10n::AppLocalizations &texts() const;
  ServerCatalogStatus shownCatalogStatus() const;
  void refreshModels();
  // With `synced`, the servers were just taken.
  void refreshLocations(bool synced = false);
  // Takes the page's servers when they changed since the lists were last built; true then.
  bool syncServers();
  // The categories the shown servers offer (a large list's are found off the event loop).
  void showCategories(std::vector<ServerCategoryFilter> categories);
  // A catalogue with other servers (or another order) starts without search or category.
  void resetFilters();
  // Built again only when the recent list, the servers or the summary changed.
  void refreshRecentConnections();
  void setDialog(QVariantMap dialog);
  // Runs the intent's flow without waiting; a failure is logged by the controller.
  void run(std::function<QCoro::Task<>(HomePageState &)> flow);

  std::shared_ptr<HomePageState> page_;
  HomeFaceEnvironment env_;
  QVariantList cache_;
  QString searchText_;
  QString categorySlug_;
  // The servers the lists were last built from (the page's own list, shared with a build off
  // the event loop) with its revision, and the categories they offer. A catalogue of thousands
  // of servers made every announced change of the page rebuild them all.
  std::shared_ptr<const std::vector<VpnServer>> shownServers_;
  std::uint64_t shownRevision_ = 0;
  std::vector<ServerCategoryFilter> shownCategories_;
  // The row maps of the shown servers, kept for the next search over the same list.
  std::shared_ptr<const ServerRowValues> rowValues_;
  // What the recent rows were last built from; the summary is not kept alive for it.
  struct RecentRowsSource {
    std::vector<RecentConnection> recent;
    std::uint64_t servers = 0;
    std::weak_ptr<const Json> summary;
  };
  std::optional<RecentRowsSource> recentSource_;
  // What the location rows were last built for; the same again builds nothing.
  struct LocationsRequest {
    std::uint64_t servers = 0;
    std::string category;
    std::string query;
    const l10n::AppLocalizations *texts = nullptr;
    bool operator==(const LocationsRequest &) const = default;
  };
  std::optional<LocationsRequest> locationsRequest_;
  // Counts the builds asked for; only the newest one's rows are shown.
  std::uint64_t locationsBuild_ = 0;
  bool serversSyncPending_ = false;
  app::ThemeMode themeMode_ = app::ThemeMode::system;
  app::AppLanguage language_ = app::AppLanguage::system;
  QVariantMap dialog_;
  std::optional<api::AsyncCompleter<QString>> dialogAnswer_;
  std::optional<api::AsyncCompleter<>> pickerClosed_;
  FaceListModel *locations_;
  FaceListModel *categories_;
  FaceListModel *recent_;
  FaceListModel *protocols_;
  QObject *help_ = nullptr;
  QObject *account_ = nullptr;
  QObject *systemExtension_ = nullptr;
  SplitTunnelSession *splitTunnel_ = nullptr;
  ProtocolPickerFace *picker_ = nullptr;
};

// Makes the face the singleton `Home` of the QML module `Corvane.Home` 1.0 for every engine
// created afterwards. Call once per face, before the engine loads.
void registerHomeFace(HomePageFace *face);

}  // namespace corvane::home
