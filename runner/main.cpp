// CorvaneVPN: the desktop application.

#include <QGuiApplication>

#include "client/app/storage/app_support_folder.h"
#include "runner/application.h"
#include "runner/plugin_library.h"

int main(int argc, char **argv) {
  using namespace corvane;
  // Comes first because arguments() and applicationDirPath() below need an application object. It
  // also outlives all that runCorvane builds, since that call returns before this local is
  // destroyed.
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setOrganizationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("CorvaneVPN"));
  return runner::runCorvane(
      QGuiApplication::arguments(),
      runner::defaultPluginPath(QGuiApplication::applicationDirPath().toStdString()),
      storage::defaultAppSupportFolder());
}
