#include "client/ui/dashboard/tests/scripted_face.h"

#include <QQmlEngine>

namespace corvane::dashboard::testing {

ScriptedFace &ScriptedFace::instance() {
  static ScriptedFace *face = [] {
    auto *created = new ScriptedFace;
    created->reset();
    // Each test scene has an engine of its own; all of them read this one face.
    qmlRegisterSingletonType<ScriptedFace>(
        "Corvane.Home", 1, 0, "Home", [created](QQmlEngine *, QJSEngine *) -> QObject * {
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
  locationCount = 2;
  serverCount = 2;
  catalogStatus = QStringLiteral("ready");
  preferences = {{"killSwitch", false}};
  connectFailure = {{"present", false}};
  nav = 0;
  showServerList = false;
  authPanelVisible = false;
  systemExtensionSetupVisible = false;
  isDark = false;
  language = QStringLiteral("en");
  calls.clear();
  emit changed();
}

}  // namespace corvane::dashboard::testing
