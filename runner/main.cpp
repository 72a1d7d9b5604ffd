// CorvaneVPN: the desktop application.

#include <QGuiApplication>

#include <cstdio>

#include "runner/application.h"
#include "runner/desktop_runner.h"
#include "runner/runner_options.h"
#include "runner/termination_signals.h"

int main(int argc, char **argv) {
  using namespace corvane;
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setOrganizationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("CorvaneVPN"));

  QString error, help;
  const std::optional<runner::RunnerOptions> options =
      runner::parseRunnerOptions(QGuiApplication::arguments(), error, help);
  if (!options) {
    if (!help.isEmpty()) {
      std::fputs(qPrintable(help), stdout);
      return 0;
    }
    std::fprintf(stderr, "CorvaneVPN: %s\n", qPrintable(error));
    return 2;
  }

  const runner::TerminationSignals terminations;
  runner::DesktopRunner desktop(
      *options, runner::defaultPluginPath(QGuiApplication::applicationDirPath().toStdString()));
  // The runner owns the application, so it goes before the plugin is torn down.
  std::weak_ptr<app::AppComposition> composition;
  return desktop.run(runner::compositionFactory(composition), runner::startupSettled(composition));
}
