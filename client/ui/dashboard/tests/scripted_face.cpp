/*
 * Supplies the scripted data that the dashboard's QML reads in place of a live controller. A test
 * changes the public fields of the single shared face and then calls update(), which rebuilds the
 * three list models from those fields and emits one signal that makes QML read the properties
 * again. Restoring the defaults ends with the same update, so a test can start from a known state
 * and override what it needs. The locations come from a fixed catalogue built once.
 */
#include "client/ui/dashboard/tests/scripted_face.h"

#include <QQmlEngine>

namespace corvane::dashboard::testing {
namespace {

// An exact server's subtitle carries city and country, as in "Frankfurt · Germany", while a
// location's subtitle is the country alone.
QVariantMap server(const QString &id, const QString &name, const QString &city,
                   const QString &country, const QString &code, bool exact) {
  return {{"id", id},
          {"displayName", name},
          {"subtitle", exact ? city + QStringLiteral(" \u00b7 ") + country : country},
          {"countryCode", code},
          {"flagEmoji", ""},
          {"city", city},
          {"dashboardLocationName", city},
          {"countryName", country},
          {"groupName", country},
          {"latencyLabel", ""},
          {"latencyMs", -1},
          {"isExactServer", exact},
          {"isCategoryOnly", false}};
}

// A row of the location list: the location and its two servers, grouped by country.
QVariantMap locationRow(const QString &slug, const QString &city, const QString &country,
                        const QString &code) {
  // For slug "de" the location's id is "loc-de" and its servers are "de-1" and "de-2". The active
  // server in reset() uses the same "loc-" form.
  const QString id = QStringLiteral("loc-") + slug;
  return {{"key", id},
          {"location", server(id, city, city, country, code, false)},
          {"servers", QVariantList{server(slug + "-1", city + " 1", city, country, code, true),
                                   server(slug + "-2", city + " 2", city, country, code, true)}},
          {"groupName", country},
          {"filtered", false}};
}

// Order matters, since update() takes rows from the front: a count of 2 gives Frankfurt and
// Amsterdam.
const QList<QVariantMap> &catalogue() {
  static const QList<QVariantMap> rows = {
      locationRow("de", "Frankfurt", "Germany", "DE"),
      locationRow("nl", "Amsterdam", "Netherlands", "NL"),
      locationRow("us", "New York", "United States", "US"),
      locationRow("gb", "London", "United Kingdom", "GB"),
      locationRow("jp", "Tokyo", "Japan", "JP"),
  };
  return rows;
}

}  // namespace

// Roles are numbered from Qt::UserRole in the order of roles_, so in the category list
// Qt::UserRole + 1 is "name". Roles outside that range, including Qt::DisplayRole, give an invalid
// value, and so does a key the row lacks.
QVariant ScriptedList::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || role < Qt::UserRole ||
      role - Qt::UserRole >= roles_.size()) {
    return {};
  }
  return rows_[index.row()].value(QString::fromLatin1(roles_[role - Qt::UserRole]));
}

QHash<int, QByteArray> ScriptedList::roleNames() const {
  QHash<int, QByteArray> names;
  // This numbering has to match the lookup in data(), or QML would read the wrong key.
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
  return names;
}

void ScriptedList::setRows(QList<QVariantMap> rows) {
  // Compared before the move replaces the old rows. The signal waits until the reset has finished,
  // so its handlers see the new count.
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (countChanges) emit countChanged();
}

void ScriptedFace::update() {
  // mid() stops at the end of the catalogue, so a count above five still gives five rows.
  locations_.setRows(catalogue().mid(0, locationCount));
  categories_.setRows(locationCount > 0
                          ? QList<QVariantMap>{{{"slug", "gaming"}, {"name", "Gaming"}},
                                               {{"slug", "p2p"}, {"name", "P2P"}},
                                               {{"slug", "streaming"}, {"name", "Streaming"}}}
                          : QList<QVariantMap>{});
  recent_.setRows(recentConnection.isEmpty() ? QList<QVariantMap>{}
                                             : QList<QVariantMap>{recentConnection});
  // Assigning a field from C++ emits nothing by itself, so this signal is what makes bindings
  // notice. It comes after the lists are filled, so handlers find the new rows.
  emit changed();
}

ScriptedFace &ScriptedFace::instance() {
  // The initialiser runs once, which keeps the type from being registered twice. The object is not
  // deleted, so it outlives each scene's engine.
  static ScriptedFace *face = [] {
    auto *created = new ScriptedFace;
    created->reset();
    // Each test scene has an engine of its own; all of them read this one face.
    qmlRegisterSingletonType<ScriptedFace>(
        "Corvane.Home", 1, 0, "Home", [created](QQmlEngine *, QJSEngine *) -> QObject * {
          // Without this an engine would own the singleton and delete it on destruction, leaving
          // later scenes with a dangling pointer.
          QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
          return created;
        });
    return created;
  }();
  return *face;
}

void ScriptedFace::reset() {
  connectionStateName = QStringLiteral("disconnected");
  verificationAttempt = 0;
  verificationStepCount = 0;
  elapsedSeconds = 0;
  publicIp = QStringLiteral("198.51.100.20");
  publicIpChecking = false;
  showRotatingIp = false;
  liveProtocolLabel = QStringLiteral("Auto");
  dnsProtectionModeLabel = QStringLiteral("Backend policy");
  dnsFeatureStatuses = {QVariantMap{{"label", "TRACK"}, {"enabled", true}},
                        QVariantMap{{"label", "MAL"}, {"enabled", true}},
                        QVariantMap{{"label", "ADS"}, {"enabled", false}},
                        QVariantMap{{"label", "FAM"}, {"enabled", false}}};
  activeServer = {{"id", "loc-de"},
                  {"displayName", "Frankfurt"},
                  {"dashboardLocationName", "Frankfurt"},
                  {"countryName", "Germany"},
                  {"countryCode", "DE"},
                  {"latencyLabel", "24ms"}};
  autoLocationActive = true;
  locationCount = 5;
  // Two servers for each of the five locations, in step with the catalogue rows.
  serverCount = 10;
  catalogStatus = QStringLiteral("ready");
  recentConnection = {};
  searchText.clear();
  categorySlug.clear();
  selectedServerId = QStringLiteral("auto");
  autoServerName = QStringLiteral("Frankfurt");
  connectActionInFlight = false;
  disconnectInProgress = false;
  preferences = {{"killSwitch", false}};
  connectFailure = {{"present", false}};
  nav = 0;
  showServerList = false;
  authPanelVisible = false;
  systemExtensionSetupVisible = false;
  isDark = false;
  language = QStringLiteral("en");
  // Cleared before update(), so an intent that QML calls in response to the signal stays recorded.
  calls.clear();
  update();
}

}  // namespace corvane::dashboard::testing
