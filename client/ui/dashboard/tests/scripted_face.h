#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace corvane::dashboard::testing {

// Stands in for the controller's face where the dashboard's pages are tested alone: the
// records the pages read, set by the test, and the intents they call, recorded in order.
// One of the face's lists as QML reads it: rows of named values, each key a role, a count
// and get().
class ScriptedList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit ScriptedList(QList<QByteArray> roles) : roles_(std::move(roles)) {}
  int rowCount(const QModelIndex & = {}) const override { return static_cast<int>(rows_.size()); }
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }
  Q_INVOKABLE QVariantMap get(int row) const { return rows_.value(row); }
  void setRows(QList<QVariantMap> rows);

 signals:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

class ScriptedFace : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString connectionStateName MEMBER connectionStateName NOTIFY changed)
  Q_PROPERTY(int verificationAttempt MEMBER verificationAttempt NOTIFY changed)
  Q_PROPERTY(int verificationStepCount MEMBER verificationStepCount NOTIFY changed)
  Q_PROPERTY(int elapsedSeconds MEMBER elapsedSeconds NOTIFY changed)
  Q_PROPERTY(QString publicIp MEMBER publicIp NOTIFY changed)
  Q_PROPERTY(bool publicIpChecking MEMBER publicIpChecking NOTIFY changed)
  Q_PROPERTY(bool showRotatingIp MEMBER showRotatingIp NOTIFY changed)
  Q_PROPERTY(QString liveProtocolLabel MEMBER liveProtocolLabel NOTIFY changed)
  Q_PROPERTY(QString dnsProtectionModeLabel MEMBER dnsProtectionModeLabel NOTIFY changed)
  Q_PROPERTY(QVariantList dnsFeatureStatuses MEMBER dnsFeatureStatuses NOTIFY changed)
  Q_PROPERTY(QVariantMap activeServer MEMBER activeServer NOTIFY changed)
  Q_PROPERTY(bool autoLocationActive MEMBER autoLocationActive NOTIFY changed)
  Q_PROPERTY(QObject *locations READ locations CONSTANT)
  Q_PROPERTY(int serverCount MEMBER serverCount NOTIFY changed)
  Q_PROPERTY(QString catalogStatus MEMBER catalogStatus NOTIFY changed)
  // What the location column beside the dashboard reads.
  Q_PROPERTY(QObject *categories READ categories CONSTANT)
  Q_PROPERTY(QObject *recentConnections READ recentConnections CONSTANT)
  Q_PROPERTY(QString searchText MEMBER searchText NOTIFY changed)
  Q_PROPERTY(QString categorySlug MEMBER categorySlug NOTIFY changed)
  Q_PROPERTY(QString activeCategorySlug MEMBER categorySlug NOTIFY changed)
  Q_PROPERTY(QString selectedServerId MEMBER selectedServerId NOTIFY changed)
  Q_PROPERTY(QString autoServerName MEMBER autoServerName NOTIFY changed)
  Q_PROPERTY(bool connectActionInFlight MEMBER connectActionInFlight NOTIFY changed)
  Q_PROPERTY(bool disconnectInProgress MEMBER disconnectInProgress NOTIFY changed)
  Q_PROPERTY(QVariantMap preferences MEMBER preferences NOTIFY changed)
  Q_PROPERTY(QVariantMap connectFailure MEMBER connectFailure NOTIFY changed)
  // What the shell around the pages reads.
  Q_PROPERTY(int nav MEMBER nav NOTIFY changed)
  Q_PROPERTY(bool showServerList MEMBER showServerList NOTIFY changed)
  Q_PROPERTY(bool authPanelVisible MEMBER authPanelVisible NOTIFY changed)
  Q_PROPERTY(bool systemExtensionSetupVisible MEMBER systemExtensionSetupVisible NOTIFY changed)
  Q_PROPERTY(bool isDark MEMBER isDark NOTIFY changed)
  Q_PROPERTY(QString language MEMBER language NOTIFY changed)

 public:
  QObject *locations() { return &locations_; }
  QObject *categories() { return &categories_; }
  QObject *recentConnections() { return &recent_; }

  // The one instance, registered as Corvane.Home's `Home` on first use.
  static ScriptedFace &instance();
  void reset();
  // Shows the records set; the list takes the first locationCount of a five-country catalogue.
  void update();

  Q_INVOKABLE void toggleConnection() { calls << QStringLiteral("toggleConnection"); }
  Q_INVOKABLE void openServerList() { calls << QStringLiteral("openServerList"); }
  Q_INVOKABLE void refreshCatalogIfDue() { calls << QStringLiteral("refreshCatalogIfDue"); }
  Q_INVOKABLE void retry() { calls << QStringLiteral("retry"); }
  Q_INVOKABLE void setNav(int nav) { calls << QStringLiteral("setNav %1").arg(nav); }
  Q_INVOKABLE void openProtocolPicker() { calls << QStringLiteral("openProtocolPicker"); }
  Q_INVOKABLE void setKillSwitch(bool on) {
    calls << QStringLiteral("setKillSwitch %1").arg(on ? "on" : "off");
  }
  Q_INVOKABLE void dismissConnectFailure() { calls << QStringLiteral("dismissConnectFailure"); }
  Q_INVOKABLE void selectServer(const QString &id) {
    calls << QStringLiteral("selectServer ") + id;
  }
  Q_INVOKABLE void selectRecent(int index) {
    calls << QStringLiteral("selectRecent %1").arg(index);
  }

  QString connectionStateName;
  int verificationAttempt = 0;
  int verificationStepCount = 0;
  int elapsedSeconds = 0;
  QString publicIp;
  bool publicIpChecking = false;
  bool showRotatingIp = false;
  QString liveProtocolLabel;
  QString dnsProtectionModeLabel;
  QVariantList dnsFeatureStatuses;
  QVariantMap activeServer;
  bool autoLocationActive = false;
  // How many locations the list shows.
  int locationCount = 0;
  // How many servers the catalogue has, whatever the list shows.
  int serverCount = 0;
  QString catalogStatus;
  // The last connection the list heads with, none when empty.
  QVariantMap recentConnection;
  QString searchText;
  QString categorySlug;
  QString selectedServerId;
  QString autoServerName;
  bool connectActionInFlight = false;
  bool disconnectInProgress = false;
  QVariantMap preferences;
  QVariantMap connectFailure;
  int nav = 0;
  bool showServerList = false;
  bool authPanelVisible = false;
  bool systemExtensionSetupVisible = false;
  bool isDark = false;
  QString language = QStringLiteral("en");
  QStringList calls;

 private:
  ScriptedList locations_{{"key", "location", "servers", "groupName", "filtered"}};
  ScriptedList categories_{{"slug", "name"}};
  ScriptedList recent_{{"serverName", "protocolName", "serverId", "serverSlug", "available",
                        "countryCode", "flagEmoji"}};

 public:
 signals:
  void changed();
};

}  // namespace corvane::dashboard::testing
