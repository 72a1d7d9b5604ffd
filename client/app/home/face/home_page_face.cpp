/*
 * Presents the home page's state to QML and turns what the user does into calls on the page.
 * refresh() reads the properties again, compares them with a cache and signals those that changed,
 * then brings the list models up to date. Server lists pass through syncServers, which takes a
 * snapshot, and refreshLocations, which builds the rows at once for small lists and off the event
 * loop for large ones; revision and build numbers keep late results from replacing newer ones.
 * Longer actions run as coroutines through run(), and a prompt holds a completer that the view's
 * answer completes.
 */
#include "client/app/home/face/home_page_face.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>

#include "client/app/api/off_thread.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/face/face_values.h"
#include "client/app/home/face/protocol_picker_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/locale_preference_store.h"
#include "client/app/storage/storage_exception.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {

namespace {

QString statusName(ServerCatalogStatus status) {
  switch (status) {
    case ServerCatalogStatus::loading:
      return QStringLiteral("loading");
    case ServerCatalogStatus::unavailable:
      return QStringLiteral("unavailable");
    case ServerCatalogStatus::ready:
      break;
  }
  return QStringLiteral("ready");
}

// Both parameters are taken by value and so live in the coroutine's frame: the page stays alive
// until the flow ends, and so do the captures of flow, which a lambda coroutine reads from its
// closure after each suspension. run() does not await the task, so an exception is caught here and
// logged by type name alone.
QCoro::Task<> runFlow(std::shared_ptr<HomePageState> page,
                      std::function<QCoro::Task<>(HomePageState &)> flow) {
  try {
    co_await flow(*page);
  } catch (...) {
    page->addDiagnosticLog(
        "warn", "A page action failed: " + errorTypeName(std::current_exception()) + ".");
  }
}

// Gives nothing both when there is no active server and when its options lack the key; the callers
// treat the two alike.
std::optional<ProtocolPreferenceOption> optionForKey(HomePageState &page, const QString &key) {
  const std::optional<VpnServer> active = page.resolveActiveServer();
  if (!active) return std::nullopt;
  const std::string wanted = key.toStdString();
  for (const ProtocolPreferenceOption &option :
       page.protocolOptions().protocolPreferenceOptions(page, active->profile)) {
    if (option.key == wanted) return option;
  }
  return std::nullopt;
}

// Up to this many servers the location rows are built at once; above, away from the event
// loop and shown when done.
constexpr std::size_t kLocationsBuiltInline = 400;

struct LocationRows {
  QList<QVariantMap> rows;
  // Whether they differ from the rows shown when the build started.
  bool changed = false;
  // Those rows, to let go of where the build ran.
  QList<QVariantMap> replaced;
  // The row maps the rows were built from.
  std::shared_ptr<const ServerRowValues> values;
};

// The same servers in the same order, whatever else changed of them.
bool sameServerIds(const std::vector<VpnServer> &a, const std::vector<VpnServer> &b) {
  // With both end iterators std::equal also returns false for lists of different length, so it
  // cannot run past the shorter one.
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const VpnServer &x, const VpnServer &y) { return x.profile.id == y.profile.id; });
}

}  // namespace

HomePageFace::HomePageFace(std::shared_ptr<HomePageState> page, HomeFaceEnvironment environment,
                           QObject *parent)
    : QObject(parent),
      page_(std::move(page)),
      env_(std::move(environment)),
      locations_(new FaceListModel({"key", "location", "servers", "groupName", "filtered"}, this)),
      categories_(new FaceListModel({"slug", "name"}, this)),
      recent_(new FaceListModel({"serverName", "protocolName", "serverId", "serverSlug",
                                 "available", "countryCode", "flagEmoji"},
                                this)),
      protocols_(new FaceListModel({"key", "label", "protocol", "canConnect"}, this)) {
  // The picker's callbacks ask for the texts on each call, so a change of language reaches the
  // picker. apply selects before it closes, because closing lets the flow waiting on the picker go
  // on.
  picker_ = new ProtocolPickerFace(
      page_,
      ProtocolPickerFace::Environment{
          .run = env_.protocolTestRun,
          .texts = [this]() -> const l10n::AppLocalizations & { return texts(); },
          .apply =
              [this](const QString &key) {
                selectProtocol(key);
                closeProtocolPicker();
              },
          .close = [this] { closeProtocolPicker(); },
      },
      this);
  // The first refresh fills the cache without sending notify signals, so later ones have values to
  // compare with.
  refresh();
}

HomePageFace::~HomePageFace() {
  // A prompt still open answers as dismissed, so the flow waiting on it ends.
  if (dialogAnswer_) dialogAnswer_->complete(QString());
  if (pickerClosed_) pickerClosed_->complete();
}

const l10n::AppLocalizations &HomePageFace::texts() const {
  return env_.texts ? env_.texts() : l10n::englishStrings();
}

void HomePageFace::refresh() {
  const QMetaObject *meta = metaObject();
  // Starts after the properties inherited from QObject, so cache position i is property first + i.
  // Constant properties keep an empty slot so that the positions still match.
  const int first = staticMetaObject.propertyOffset();
  const int count = meta->propertyCount() - first;
  const bool firstRun = cache_.size() != count;
  if (firstRun) cache_ = QVariantList(count);
  QSet<int> signalled;
  for (int i = 0; i < count; ++i) {
    const QMetaProperty property = meta->property(first + i);
    if (property.isConstant()) continue;
    QVariant value = property.read(this);
    if (!firstRun && value == cache_.at(i)) continue;
    cache_[i] = std::move(value);
    if (firstRun) continue;
    const int notify = property.notifySignalIndex();
    // Several properties may share one notify signal; it is sent once per refresh. A handler that
    // reads a property the loop has not reached still gets its new value, since reading calls the
    // getter, not the cache.
    if (notify >= 0 && !signalled.contains(notify)) {
      signalled.insert(notify);
      property.notifySignal().invoke(this);
    }
  }
  refreshModels();
  if (picker_) picker_->refresh();
}

// Reads one property instead of going through them all. The cache is updated as well, otherwise
// the next refresh() would signal the same value again.
void HomePageFace::refreshElapsed() {
  static const int index =
      staticMetaObject.indexOfProperty("elapsedSeconds") - staticMetaObject.propertyOffset();
  if (index >= cache_.size()) {
    refresh();
    return;
  }
  QVariant value = elapsedSeconds();
  if (value == cache_.at(index)) return;
  cache_[index] = std::move(value);
  emit elapsedSecondsChanged();
}

// --- values -----------------------------------------------------------------------------------

HomePageFace::ConnectionState HomePageFace::connectionState() const {
  // The cast keeps the number, so the two enums must give their states the same values.
  return static_cast<ConnectionState>(page_->displayConnectionState());
}
QString HomePageFace::connectionStateName() const {
  return qs(memberName(page_->displayConnectionState()));
}
int HomePageFace::elapsedSeconds() const {
  return static_cast<int>(page_->connection().elapsedSeconds);
}
QString HomePageFace::publicIp() const {
  return qs(page_->network().publicIpText);
}
bool HomePageFace::publicIpChecking() const {
  // An address already known hides the check, even while one is running.
  return !page_->network().publicIpText && env_.publicAddress && env_.publicAddress->isChecking();
}
bool HomePageFace::showRotatingIp() const {
  return page_->network().showRotatingIp;
}
QString HomePageFace::liveProtocolLabel() const {
  return qs(page_->liveProtocolLabel());
}
QVariantMap HomePageFace::connectFailure() const {
  return connectFailureValue(page_->connection().connectFailure);
}
int HomePageFace::verificationAttempt() const {
  return page_->attempt().verificationStep.value_or(0);
}
int HomePageFace::verificationStepCount() const {
  return page_->attempt().verificationStepCount;
}
bool HomePageFace::disconnectInProgress() const {
  return page_->reconnection().nativeDisconnectInFlight;
}
bool HomePageFace::connectActionInFlight() const {
  return page_->connection().connectionActionInFlight;
}
QString HomePageFace::startupError() const {
  return qs(page_->startupError());
}
bool HomePageFace::started() const {
  return page_->settings().bootstrapped;
}
HomePageFace::Nav HomePageFace::nav() const {
  return static_cast<Nav>(page_->settings().nav);
}
bool HomePageFace::showServerList() const {
  return page_->settings().serverPickerOpen;
}
bool HomePageFace::signedIn() const {
  return page_->settings().signedIn;
}

// The order of the tests decides: a guest never reads as checking, and an account whose access is
// being refreshed reads as checking even if it was loaded before. Without a catalog only the
// presence of profiles is left to go by.
QString HomePageFace::accessStatusText() const {
  if (!page_->settings().signedIn) return QStringLiteral("Guest mode");
  if (env_.catalog &&
      (env_.catalog->accountAccessRefreshing || !env_.catalog->accountAccessLoaded)) {
    return QStringLiteral("Checking access");
  }
  return page_->selection().catalogProfiles.empty() ? QStringLiteral("Access unavailable")
                                                    : QStringLiteral("Account active");
}

bool HomePageFace::authPanelVisible() const {
  return !page_->settings().authPanelHidden;
}
QString HomePageFace::authMode() const {
  return qs(memberName(page_->settings().authMode));
}

QVariantMap HomePageFace::activeServer() const {
  const std::optional<VpnServer> server = page_->resolveActiveServer();
  if (!server) return {};
  return serverValue(*server, serverTexts(texts()));
}
bool HomePageFace::autoLocationActive() const {
  return page_->autoLocationActive();
}
QString HomePageFace::autoServerName() const {
  const std::optional<VpnServer> server = page_->autoSelectedServer();
  return server ? qs(server->displayName()) : QString();
}
QString HomePageFace::selectedServerId() const {
  return qs(page_->selection().selectedServerId);
}
QString HomePageFace::selectedProtocolKey() const {
  return qs(page_->selectedProtocolKey());
}
QString HomePageFace::selectedProtocolLabel() const {
  return qs(page_->selectedProtocolLabel());
}

ServerCatalogStatus HomePageFace::shownCatalogStatus() const {
  return env_.catalog ? env_.catalog->shownCatalogStatus() : ServerCatalogStatus::ready;
}
QString HomePageFace::catalogStatus() const {
  return statusName(shownCatalogStatus());
}
QString HomePageFace::emptyServerListText() const {
  return qs(emptyLabel(shownCatalogStatus(), [this](std::string_view key) -> std::string {
    if (key == "loadingLocations") return std::string(texts().loadingLocations());
    if (key == "couldNotLoadServers") return std::string(texts().couldNotLoadServers());
    return std::string(texts().noLocationsAvailable());
  }));
}

int HomePageFace::serverCount() const {
  return static_cast<int>(page_->selection().servers.size());
}
// categorySlug_ is what was chosen; this is what takes effect. A slug the servers do not offer
// reads as empty but stays stored, so it takes effect again once the category returns, unless
// resetFilters has cleared it.
QString HomePageFace::activeCategorySlug() const {
  if (categorySlug_.isEmpty()) return {};
  const std::string wanted = categorySlug_.toStdString();
  // The categories of the servers the lists show; read before they were first built, the
  // page's own.
  const std::vector<ServerCategoryFilter> own = shownServers_
                                                    ? std::vector<ServerCategoryFilter>{}
                                                    : serverCategories(page_->selection().servers);
  for (const ServerCategoryFilter &category : shownServers_ ? shownCategories_ : own) {
    if (category.slug == wanted) return categorySlug_;
  }
  return {};
}

void HomePageFace::setSearchText(const QString &text) {
  if (text == searchText_) return;
  searchText_ = text;
  emit searchTextChanged();
  refreshLocations();
}
void HomePageFace::setCategorySlug(const QString &slug) {
  if (slug == categorySlug_) return;
  categorySlug_ = slug;
  emit categorySlugChanged();
  refreshLocations();
}

QVariantMap HomePageFace::preferences() const {
  return preferencesValue(page_->settings().preferences);
}
QVariantMap HomePageFace::capabilities() const {
  return capabilitiesValue(page_->settings().capabilities);
}
QVariantList HomePageFace::dnsFeatureStatuses() const {
  QVariantList list;
  for (const DnsFeatureStatus &status : page_->dnsFeatureStatuses()) {
    list.append(QVariantMap{{"label", qs(status.label)}, {"enabled", status.enabled}});
  }
  return list;
}
QString HomePageFace::dnsProtectionModeLabel() const {
  return qs(page_->dnsProtectionModeLabel());
}
bool HomePageFace::supportsFamilyFilter() const {
  return page_->supportsFamilyFilter();
}
QString HomePageFace::securityPolicyName() const {
  return qs(page_->localizedSecurityPolicyName());
}
QVariantList HomePageFace::compatibilityOptions() const {
  QVariantList list;
  for (const api::ConnectionCompatibilityOption &option : page_->selection().compatibilityOptions) {
    list.append(QVariantMap{{"countryCode", qs(option.countryCode)}, {"label", qs(option.label)}});
  }
  return list;
}

QString HomePageFace::themeMode() const {
  return qs(app::preferenceValue(themeMode_));
}
// A fixed mode wins over the palette. In system mode the window colour decides: a grey of 32 is
// below 128 and counts as dark, a grey of 240 as light. Without an application object the answer
// is light.
bool HomePageFace::isDark() const {
  if (themeMode_ == app::ThemeMode::dark) return true;
  if (themeMode_ == app::ThemeMode::light || !qGuiApp) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
QString HomePageFace::language() const {
  return qs(language_.preferenceValue());
}
Qt::LayoutDirection HomePageFace::layoutDirection() const {
  return texts().textDirection() == l10n::TextDirection::rightToLeft ? Qt::RightToLeft
                                                                     : Qt::LeftToRight;
}

QString HomePageFace::localeName() const {
  return qs(texts().localeName());
}

bool HomePageFace::systemExtensionSetupVisible() const {
  return systemExtension_ != nullptr && systemExtension_->property("visible").toBool();
}

// The screens are plain QObjects here, so the property and the signal are found by name at run
// time. The systemExtension object needs a visible property and a visibleChanged() signal for the
// face to follow it.
void HomePageFace::attachScreens(QObject *help, QObject *account, QObject *systemExtension) {
  help_ = help;
  account_ = account;
  systemExtension_ = systemExtension;
  if (systemExtension_ != nullptr) {
    connect(systemExtension_, SIGNAL(visibleChanged()), this,
            SIGNAL(systemExtensionSetupVisibleChanged()));
  }
}

// --- models -----------------------------------------------------------------------------------

bool HomePageFace::syncServers() {
  // Takes over the page's server list if its revision is not the one shown, and tells whether it
  // did. It builds no location rows itself; the callers go on to do that.
  const ServerList &listed = page_->selection().servers;
  if (shownServers_ && shownRevision_ == listed.revision()) return false;
  std::shared_ptr<const std::vector<VpnServer>> previous = std::move(shownServers_);
  shownServers_ = listed.shared();
  shownRevision_ = listed.revision();
  const std::uint64_t revision = shownRevision_;
  if (shownServers_->size() <= kLocationsBuiltInline) {
    showCategories(serverCategories(*shownServers_));
  } else {
    // The lambda is a coroutine without captures: its closure is gone after the first suspension,
    // whereas parameters are kept in the coroutine's frame. Until it resumes, the old categories
    // stay on show.
    [](QPointer<HomePageFace> self, std::uint64_t revision,
       std::shared_ptr<const std::vector<VpnServer>> servers) -> QCoro::Task<> {
      // Named: GCC 12 frees a capture of a temporary in a co_await expression twice.
      QCoro::Task<std::vector<ServerCategoryFilter>> finding =
          api::runOffThread([servers] { return serverCategories(*servers); });
      std::vector<ServerCategoryFilter> categories = co_await std::move(finding);
      // The face may be gone by now, or a newer list may have come in, whose own categories count
      // instead.
      if (!self || self->shownRevision_ != revision) co_return;
      // New categories can switch the chosen slug on or off without categorySlug_ changing, so the
      // effective slug is compared before and after.
      const QString active = self->activeCategorySlug();
      self->showCategories(std::move(categories));
      if (self->activeCategorySlug() != active) emit self->categorySlugChanged();
      self->refreshLocations(true);
    }(this, revision, shownServers_);
  }
  // A search and a category survive an update that keeps the same ids in the same order, such as
  // new latencies. A first list has no predecessor and leaves them alone too.
  if (previous && !sameServerIds(*previous, *shownServers_)) resetFilters();
  return true;
}

void HomePageFace::showCategories(std::vector<ServerCategoryFilter> categories) {
  shownCategories_ = std::move(categories);
  QList<QVariantMap> rows;
  for (const ServerCategoryFilter &category : shownCategories_) {
    rows.append({{"slug", qs(category.slug)}, {"name", qs(category.name)}});
  }
  categories_->setRows(std::move(rows));
}

// Only clears and signals; the rows are rebuilt by the refreshLocations work that follows
// syncServers.
void HomePageFace::resetFilters() {
  if (!searchText_.isEmpty()) {
    searchText_.clear();
    emit searchTextChanged();
  }
  if (!categorySlug_.isEmpty()) {
    categorySlug_.clear();
    emit categorySlugChanged();
  }
}

void HomePageFace::refreshModels() {
  // Either the new or the shown list being large puts the work off to the event loop. With 400
  // servers in both it is done at once, with 401 in one it is queued.
  const bool large = page_->selection().servers.size() > kLocationsBuiltInline ||
                     (shownServers_ && shownServers_->size() > kLocationsBuiltInline);
  if (!large) {
    syncServers();
    refreshLocations(true);
  } else if (!serversSyncPending_) {
    // Further refreshes before the queued call runs add no second one; that call reads the state
    // as it is then.
    serversSyncPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared first, so that a refresh set off by the sync can queue another.
          serversSyncPending_ = false;
          syncServers();
          refreshLocations(true);
        },
        Qt::QueuedConnection);
  }

  // Recent connections can change while the server list stays the same, so they are checked here
  // as well as after a build of the rows.
  refreshRecentConnections();

  QList<QVariantMap> protocols;
  if (const std::optional<VpnServer> active = page_->resolveActiveServer()) {
    for (const ProtocolPreferenceOption &option :
         page_->protocolOptions().protocolPreferenceOptions(*page_, active->profile)) {
      protocols.append(protocolOptionValue(option));
    }
  }
  protocols_->setRows(std::move(protocols));
}

void HomePageFace::refreshRecentConnections() {
  // Compares with what the shown rows were made from and stops if nothing moved. The summary is
  // remembered by a weak pointer, so an old one is not kept alive for the comparison.
  const SelectionRecord &selection = page_->selection();
  if (recentSource_ && recentSource_->recent == selection.recentConnections &&
      recentSource_->servers == selection.servers.revision() &&
      recentSource_->summary.lock() == selection.catalogSummary) {
    return;
  }
  // The listed servers are looked up in the row values of the same list; a large list's are
  // built away from the event loop, and the rows follow once they are.
  if (!rowValues_ || rowValues_->revision() != selection.servers.revision()) return;
  // Noted only past the check above, so a call that came too early leaves it as it was and a later
  // one tries again.
  recentSource_ = RecentRowsSource{selection.recentConnections, selection.servers.revision(),
                                   selection.catalogSummary};

  QList<QVariantMap> recent;
  // One row per entry, in the same order: selectRecent takes a row number as an index into
  // recentConnections.
  for (const RecentConnection &entry : selection.recentConnections) {
    const std::optional<VpnServer> inSummary = page_->recentServerForDisplay(entry);
    QVariantMap row = recentConnectionValue(entry, inSummary.has_value());
    // The flag of the row: the listed server first, then the catalogue's summary.
    const VpnServer *shown = rowValues_->firstNamed(entry.serverId, entry.serverSlug);
    if (!shown && inSummary) shown = &*inSummary;
    row.insert("countryCode", shown ? qs(shown->profile.country) : QString());
    row.insert("flagEmoji", shown ? qs(shown->profile.flagEmoji) : QString());
    recent.append(std::move(row));
  }
  recent_->setRows(std::move(recent));
}

// synced tells that the caller has already run syncServers. The rows depend on the list's
// revision, the effective category, the search and the texts; if these four are unchanged nothing
// is built, even when an earlier build for them is still running.
void HomePageFace::refreshLocations(bool synced) {
  if (!synced) syncServers();
  const LocationsRequest request{shownRevision_, activeCategorySlug().toStdString(),
                                 searchText_.toStdString(), &texts()};
  if (locationsRequest_ == request) return;
  locationsRequest_ = request;
  // Numbers the builds so that a result can tell whether a later request has overtaken it.
  const std::uint64_t build = ++locationsBuild_;
  // Does not capture this, as it may run on another thread while the face changes or is deleted;
  // it works from the values captured here.
  auto rowsOf = [servers = shownServers_, request, values = rowValues_,
                 shown = locations_->rows()]() mutable {
    std::optional<std::string> category;
    if (!request.category.empty()) category = request.category;
    LocationRows built;
    // Values for the same list and texts are reused, so a new search does not make the server maps
    // again. Otherwise the old ones go in as the previous build and lend what still matches.
    if (!values || values->revision() != request.servers || values->texts() != request.texts) {
      values = ServerRowValues::build(request.servers, servers, *request.texts, values);
    }
    built.rows = rowsInSections(values->rowsFor(category, request.query));
    // A filtered list shows every location open. Each row says so itself, so the rows a
    // keystroke is about to replace never open on it.
    if (category || !QString::fromStdString(request.query).trimmed().isEmpty()) {
      for (QVariantMap &row : built.rows) row.insert(QStringLiteral("filtered"), true);
    }
    built.changed = built.rows != shown;
    built.replaced = std::move(shown);
    built.values = std::move(values);
    return built;
  };
  // Small lists are built and shown before this returns. rowValues_ has to be set before
  // refreshRecentConnections, which looks servers up in it.
  if (shownServers_->size() <= kLocationsBuiltInline) {
    LocationRows built = rowsOf();
    locations_->setRows(std::move(built.rows));
    rowValues_ = std::move(built.values);
    refreshRecentConnections();
    return;
  }
  // Parameters instead of captures, for the same reason as in syncServers.
  [](QPointer<HomePageFace> self, std::uint64_t build, auto rowsOf) -> QCoro::Task<> {
    QCoro::Task<LocationRows> building = api::runOffThread(std::move(rowsOf));
    LocationRows built = co_await std::move(building);
    if (!self) co_return;
    std::shared_ptr<const ServerRowValues> replacedValues;
    // Row values are kept even if a later search has overtaken their rows: they depend on the list
    // and the texts, not on the search. Those of an older list are dropped.
    const bool newValues =
        built.values->revision() == self->shownRevision_ && built.values != self->rowValues_;
    if (newValues) replacedValues = std::exchange(self->rowValues_, std::move(built.values));
    // changed was judged against the rows shown when the build began. That still holds for the
    // latest build, since an overtaken one does not replace the rows in the meantime.
    if (self->locationsBuild_ == build && built.changed) {
      self->locations_->replaceRows(std::move(built.rows));
    }
    if (newValues) self->refreshRecentConnections();
    // What was just replaced is freed away from the event loop too.
    QThreadPool::globalInstance()->start(
        [replaced = std::move(built), replacedValues = std::move(replacedValues)] {});
  }(this, build, std::move(rowsOf));
}

// --- intents ----------------------------------------------------------------------------------

void HomePageFace::run(std::function<QCoro::Task<>(HomePageState &)> flow) {
  runFlow(page_, std::move(flow));
}

void HomePageFace::toggleConnection() {
  run([](HomePageState &page) { return page.handleToggleConnection(); });
}
void HomePageFace::selectServer(const QString &id) {
  if (id == QStringLiteral("auto")) return selectAuto();
  run([id = id.toStdString()](HomePageState &page) { return page.selectServer(id); });
}
void HomePageFace::selectAuto() {
  run([](HomePageState &page) { return page.selectAutoLocation(); });
}
void HomePageFace::selectRecent(int index) {
  if (index < 0 || index >= static_cast<int>(page_->selection().recentConnections.size())) return;
  // A copy, since the list may change while the flow is running.
  const RecentConnection recent =
      page_->selection().recentConnections.at(static_cast<std::size_t>(index));
  run([recent](HomePageState &page) { return page.connectRecentConnection(recent); });
}
void HomePageFace::selectProtocol(const QString &key) {
  // An option left empty means automatic choice, which both auto and an empty key ask for. A key
  // the active server does not offer is ignored rather than taken as auto.
  std::optional<ProtocolPreferenceOption> option;
  if (key != QStringLiteral("auto") && !key.isEmpty()) {
    option = optionForKey(*page_, key);
    if (!option) return;
  }
  run([option](HomePageState &page) { return page.selectProtocolPreference(option); });
}
void HomePageFace::setNav(int nav) {
  // Checked before the cast; this relies on Dashboard being the first page and Help the last.
  if (nav < Dashboard || nav > Help) return;
  page_->setNav(static_cast<AppNav>(nav));
}
void HomePageFace::openServerList() {
  page_->openServerPicker();
}
void HomePageFace::closeServerList() {
  page_->closeServerPicker();
}
void HomePageFace::refreshCatalogIfDue() {
  page_->catalogue().refreshServerCatalogIfDue(*page_);
}
void HomePageFace::openProtocolPicker() {
  run([](HomePageState &page) { return page.prompts().openProtocolSelector(); });
}
void HomePageFace::retry() {
  // A failed startup comes first: the server catalog is tried again only when there is no such
  // error.
  if (!page_->startupError().empty()) {
    page_->retryStartup();
    return;
  }
  if (!env_.catalog) return;
  std::shared_ptr<CatalogRefresh> catalog = env_.catalog;
  run([catalog](HomePageState &) { return catalog->retryServerCatalog(); });
}
void HomePageFace::dismissConnectFailure() {
  page_->dismissConnectFailure();
}
void HomePageFace::setKillSwitch(bool enabled) {
  run([enabled](HomePageState &page) { return page.setKillSwitch(enabled); });
}
void HomePageFace::setThreatToggle(const QString &key, bool enabled) {
  page_->setThreatToggle(key.toStdString(), enabled);
}
void HomePageFace::setStableConnection(bool enabled) {
  page_->setStableConnection(enabled);
}
void HomePageFace::setLaunchAtStartup(bool enabled) {
  run([enabled](HomePageState &page) { return page.setLaunchAtStartup(enabled); });
}
void HomePageFace::setShowNotifications(bool enabled) {
  page_->setShowNotifications(enabled);
}
void HomePageFace::setTelemetryEnabled(bool enabled) {
  page_->setTelemetryEnabled(enabled);
}
void HomePageFace::setDefaultProtocol(const QString &key) {
  std::optional<ProtocolPreferenceOption> option;
  if (key != QStringLiteral("auto") && !key.isEmpty()) {
    option = optionForKey(*page_, key);
    if (!option) return;
  }
  page_->protocolOptions().setDefaultProtocol(*page_, option);
}
void HomePageFace::setCompatibilityCountry(const QString &code) {
  std::optional<std::string> value;
  // A blank code is passed on as no country.
  if (!code.trimmed().isEmpty()) value = code.toStdString();
  page_->setConnectionCompatibilityCountry(value);
}
void HomePageFace::openSplitTunnelSettings() {
  page_->openSplitTunnelSettings();
}

void HomePageFace::setThemeMode(const QString &mode) {
  app::ThemeMode next = app::ThemeMode::system;
  if (mode == QStringLiteral("light"))
    next = app::ThemeMode::light;
  else if (mode == QStringLiteral("dark"))
    next = app::ThemeMode::dark;
  else if (mode != QStringLiteral("system"))
    return;
  // A failed save is logged and the theme is still applied, so the choice holds for this run at
  // least.
  if (env_.preferenceStore) {
    try {
      app::ThemePreferenceStore(env_.preferenceStore).save(next);
    } catch (const storage::StorageException &) {
      page_->addDiagnosticLog("warn", "Could not save the theme.");
    }
  }
  applyStoredTheme(next);
}

void HomePageFace::setLanguage(const QString &value) {
  const app::AppLanguage next = app::AppLanguage::fromPreference(value.toStdString());
  // Reading the language back must give the same text. A value that fromPreference maps to some
  // other language fails this and changes nothing.
  if (next.preferenceValue() != value.toStdString()) return;
  if (env_.preferenceStore) {
    try {
      app::LocalePreferenceStore(env_.preferenceStore).save(next);
    } catch (const storage::StorageException &) {
      page_->addDiagnosticLog("warn", "Could not save the display language.");
    }
  }
  applyStoredLanguage(next);
}

void HomePageFace::applyStoredTheme(app::ThemeMode mode) {
  if (mode == themeMode_) return;
  themeMode_ = mode;
  refresh();
}

void HomePageFace::applyStoredLanguage(app::AppLanguage language) {
  language_ = language;
  // Comes before refresh(), which reads the texts again through the environment.
  if (env_.languageChanged) env_.languageChanged(language);
  refresh();
}

void HomePageFace::openAuthPanel(const QString &mode) {
  page_->openAuthPanel(mode == QStringLiteral("register") ? AuthMode::registration
                                                          : AuthMode::login);
}
void HomePageFace::dismissAuthPanel() {
  page_->dismissAuthPanel();
}

void HomePageFace::requestQuit() {
  // The flow may outlive the face, so it holds a guarded pointer. It is tested again after the
  // signal, whose handlers may delete the face.
  QPointer<HomePageFace> face(this);
  run([face](HomePageState &page) -> QCoro::Task<> {
    const AppExitAnswer answer = co_await page.didRequestAppExit();
    if (answer != AppExitAnswer::exit || !face) co_return;
    emit face->exitApproved();
    if (face && face->env_.exitApplication) face->env_.exitApplication();
  });
}

// --- prompts ----------------------------------------------------------------------------------

void HomePageFace::setDialog(QVariantMap dialog) {
  dialog_ = std::move(dialog);
  emit dialogChanged();
}

void HomePageFace::answerDialog(const QString &answer) {
  if (!dialogAnswer_) return;
  // Copied out and cleared before completing: the waiting flow may go on at once and open its next
  // prompt, which clearing afterwards would wipe out. The copy completes the same wait as the
  // original.
  api::AsyncCompleter<QString> pending = *dialogAnswer_;
  dialogAnswer_.reset();
  setDialog({});
  pending.complete(answer);
}

void HomePageFace::closeProtocolPicker() {
  // Same order as in answerDialog, so that a flow resumed by complete() can open the picker again.
  if (!pickerClosed_) return;
  api::AsyncCompleter<> pending = *pickerClosed_;
  pickerClosed_.reset();
  picker_->closed();
  emit dialogChanged();
  pending.complete();
}

void HomePageFace::showMessage(const std::string &text) {
  emit message(qs(text));
}

void HomePageFace::openSplitTunnelEditor(SplitTunnelEditor editor) {
  // deleteLater keeps the old session alive until control is back in the event loop, so a signal
  // of its own that is still being handled can finish.
  if (splitTunnel_) splitTunnel_->deleteLater();
  splitTunnel_ = new SplitTunnelSession(
      std::move(editor), [this]() -> const l10n::AppLocalizations & { return texts(); }, this);
  SplitTunnelSession *session = splitTunnel_;
  connect(session, &SplitTunnelSession::finished, this, [this, session] {
    // A session already replaced by a newer one must not clear it.
    if (splitTunnel_ != session) return;
    splitTunnel_ = nullptr;
    session->deleteLater();
    emit splitTunnelRequested();
  });
  emit splitTunnelRequested();
}

QCoro::Task<bool> HomePageFace::askQuit() {
  // A second prompt replaces the first, which reads as dismissed.
  if (dialogAnswer_) answerDialog(QString());
  api::AsyncCompleter<QString> answer;
  // Set before the dialog is announced, as a handler of dialogChanged may answer straight away.
  dialogAnswer_ = answer;
  setDialog({{"kind", QStringLiteral("quit")}});
  const QString choice = co_await answer;
  // Dismissal arrives as an empty answer and so reads as no.
  co_return choice == QStringLiteral("disconnectAndQuit");
}

QCoro::Task<std::optional<UnavailableProtocolAction>> HomePageFace::askUnavailableProtocol(
    bool offerChooseAnother) {
  if (dialogAnswer_) answerDialog(QString());
  api::AsyncCompleter<QString> answer;
  dialogAnswer_ = answer;
  setDialog({{"kind", QStringLiteral("unavailableProtocol")},
             {"offerChooseAnother", offerChooseAnother}});
  const QString choice = co_await answer;
  if (choice == QStringLiteral("useAuto")) co_return UnavailableProtocolAction::useAuto;
  // chooseProtocol counts only if it was offered; otherwise it means no action, as an unknown
  // answer does.
  if (choice == QStringLiteral("chooseProtocol") && offerChooseAnother) {
    co_return UnavailableProtocolAction::chooseProtocol;
  }
  co_return std::nullopt;
}

QCoro::Task<> HomePageFace::showProtocolPicker() {
  // A call while the picker is open joins the wait instead of opening it again, so both flows go
  // on when it closes.
  if (!pickerClosed_) {
    // A running test owns the sheet's rows: it cannot be opened a second time.
    if (page_->protocolTestTunnel().protocolTestCancellation) co_return;
    pickerClosed_.emplace();
    picker_->open();
    emit dialogChanged();
  }
  // A copy, because closeProtocolPicker clears the member before it completes.
  const api::AsyncCompleter<> closed = *pickerClosed_;
  co_await closed;
}

// Belongs before the loading of QML that imports Corvane.Home. The singleton is the given face
// itself, which must outlive the engine that uses it.
void registerHomeFace(HomePageFace *face) {
  qmlRegisterUncreatableType<FaceListModel>("Corvane.Home", 1, 0, "FaceListModel",
                                            "Read from Home.");
  // The enums also under the type's own name, for views that name states in bindings.
  qmlRegisterUncreatableType<SplitTunnelSession>("Corvane.Home", 1, 0, "SplitTunnelSession",
                                                 "Read Home.splitTunnel.");
  qmlRegisterUncreatableType<ProtocolPickerFace>("Corvane.Home", 1, 0, "ProtocolPickerFace",
                                                 "Read Home.protocolPicker.");
  qmlRegisterUncreatableType<HomePageFace>("Corvane.Home", 1, 0, "HomePageFace",
                                           "Read the instance Home.");
  qmlRegisterSingletonInstance("Corvane.Home", 1, 0, "Home", face);
}

}  // namespace corvane::home
