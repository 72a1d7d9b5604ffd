/*
 * Keeps one face object for all QML scenes of the process, logs the calls made on it and announces
 * new state through changed().
 */
#include "client/ui/shell/tests/stand_in_face.h"

#include <QQmlEngine>

namespace corvane::shell::testing {

StandInFace &StandInFace::instance() {
  static StandInFace *face = [] {
    auto *created = new StandInFace;
    // Each test scene has an engine of its own; all of them get this one object.
    qmlRegisterSingletonType<StandInFace>(
        "Corvane.Home", 1, 0, "Home", [](QQmlEngine *, QJSEngine *) -> QObject * {
          // The engine would otherwise own the object and delete it on teardown, leaving later
          // scenes a dangling face.
          StandInFace *face = &instance();
          QJSEngine::setObjectOwnership(face, QJSEngine::CppOwnership);
          return face;
        });
    return created;
  }();
  return *face;
}

void StandInFace::reset() {
  nav = 0;
  showServerList = false;
  connectFailure.clear();
  authPanelVisible = false;
  systemExtensionSetupVisible = false;
  isDark = false;
  language = QStringLiteral("en");
  connectionStateName = QStringLiteral("disconnected");
  // Emptied before changed(), so intents that bindings call in response land in the fresh log.
  calls.clear();
  emit changed();
}

void StandInFace::setNav(int value) {
  calls << QStringLiteral("setNav(%1)").arg(value);
  nav = value;
  showServerList = false;
  emit changed();
}

}  // namespace corvane::shell::testing
