#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace corvane::dashboard::testing {

// Stands in for the controller's face where the dashboard's pages are tested alone: the
// records the pages read, set by the test, and the intents they call, recorded in order.
// The face's location list as far as the dashboard reads it: its row count.
class ScriptedLocations : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count MEMBER count NOTIFY countChanged)

 public:
  int count = 0;

 signals:
  void countChanged();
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

  // The one instance, registered as Corvane.Home's `Home` on first use.
  static ScriptedFace &instance();
  void reset();
  void update() {
    locations_.count = locationCount;
    emit locations_.countChanged();
    emit changed();
  }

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
  ScriptedLocations locations_;

 public:
 signals:
  void changed();
};

}  // namespace corvane::dashboard::testing
