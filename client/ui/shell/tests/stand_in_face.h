#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace corvane::shell::testing {

// An empty list as the face's list models look to QML: rows, a count and get().
class StandInList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count CONSTANT)

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex & = {}) const override { return 0; }
  QVariant data(const QModelIndex &, int) const override { return {}; }
  int count() const { return 0; }
  Q_INVOKABLE QVariantMap get(int) const { return {}; }
};

// Stands in for the controller's face in the shell's tests: the records the shell reads, set
// by the test, and the intents it calls, recorded.
class StandInFace : public QObject {
  Q_OBJECT
  Q_PROPERTY(int nav MEMBER nav NOTIFY changed)
  Q_PROPERTY(bool showServerList MEMBER showServerList NOTIFY changed)
  Q_PROPERTY(QVariantMap connectFailure MEMBER connectFailure NOTIFY changed)
  Q_PROPERTY(bool authPanelVisible MEMBER authPanelVisible NOTIFY changed)
  Q_PROPERTY(bool systemExtensionSetupVisible MEMBER systemExtensionSetupVisible NOTIFY changed)
  Q_PROPERTY(bool isDark MEMBER isDark NOTIFY changed)
  Q_PROPERTY(QString language MEMBER language NOTIFY changed)
  // The face resolves the choice; here the choice is always a code.
  Q_PROPERTY(QString localeName MEMBER language NOTIFY changed)
  Q_PROPERTY(QString connectionStateName MEMBER connectionStateName NOTIFY changed)
  // What the mounted dashboard reads, at a disconnected start-up's values.
  Q_PROPERTY(int verificationAttempt MEMBER zero CONSTANT)
  Q_PROPERTY(int verificationStepCount MEMBER zero CONSTANT)
  Q_PROPERTY(int elapsedSeconds MEMBER zero CONSTANT)
  Q_PROPERTY(QString publicIp MEMBER empty CONSTANT)
  Q_PROPERTY(bool publicIpChecking MEMBER no CONSTANT)
  Q_PROPERTY(bool showRotatingIp MEMBER no CONSTANT)
  Q_PROPERTY(QString liveProtocolLabel MEMBER autoLabel CONSTANT)
  Q_PROPERTY(QString dnsProtectionModeLabel MEMBER empty CONSTANT)
  Q_PROPERTY(QVariantList dnsFeatureStatuses MEMBER noList CONSTANT)
  Q_PROPERTY(QVariantMap activeServer MEMBER noMap CONSTANT)
  Q_PROPERTY(bool autoLocationActive MEMBER no CONSTANT)
  Q_PROPERTY(QVariantMap preferences MEMBER noMap CONSTANT)
  // What the mounted server page reads: an empty, ready catalogue.
  Q_PROPERTY(QString searchText MEMBER searchText NOTIFY changed)
  Q_PROPERTY(QString categorySlug MEMBER categorySlug NOTIFY changed)
  Q_PROPERTY(QString activeCategorySlug MEMBER categorySlug NOTIFY changed)
  Q_PROPERTY(QString catalogStatus MEMBER catalogStatus NOTIFY changed)
  Q_PROPERTY(int serverCount MEMBER serverCount NOTIFY changed)
  Q_PROPERTY(QString selectedServerId MEMBER selectedServerId NOTIFY changed)
  Q_PROPERTY(QString autoServerName MEMBER autoServerName NOTIFY changed)
  Q_PROPERTY(bool connectActionInFlight MEMBER connectActionInFlight NOTIFY changed)
  Q_PROPERTY(bool disconnectInProgress MEMBER disconnectInProgress NOTIFY changed)
  Q_PROPERTY(QObject *locations READ locations CONSTANT)
  Q_PROPERTY(QObject *categories READ categories CONSTANT)
  Q_PROPERTY(QObject *recentConnections READ recentConnections CONSTANT)

 public:
  // The one instance, registered as Corvane.Home's `Home` on first use.
  static StandInFace &instance();
  void reset();
  void update() { emit changed(); }

  Q_INVOKABLE void setNav(int value);
  Q_INVOKABLE void dismissAuthPanel() { calls << QStringLiteral("dismissAuthPanel"); }

  int nav = 0;
  bool showServerList = false;
  QVariantMap connectFailure;
  bool authPanelVisible = false;
  bool systemExtensionSetupVisible = false;
  bool isDark = false;
  QString language = QStringLiteral("en");
  QString connectionStateName = QStringLiteral("disconnected");
  QStringList calls;
  const int zero = 0;
  const bool no = false;
  const QString empty;
  const QString autoLabel = QStringLiteral("Auto");
  const QVariantList noList;
  const QVariantMap noMap;
  QString searchText;
  QString categorySlug;
  QString catalogStatus = QStringLiteral("ready");
  int serverCount = 0;
  QString selectedServerId = QStringLiteral("auto");
  QString autoServerName;
  bool connectActionInFlight = false;
  bool disconnectInProgress = false;
  QObject *locations() { return &emptyList_; }
  QObject *categories() { return &emptyList_; }
  QObject *recentConnections() { return &emptyList_; }

 private:
  StandInList emptyList_;

 public:
 signals:
  void changed();
  void message(const QString &text);
};

}  // namespace corvane::shell::testing
