// CorvaneVPN: the desktop application.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

#include "client/app/api/corvane_api_config.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/face/home_page_face.h"
#include "runner/app_icon_badge_client.h"
#include "runner/desktop_runner.h"
#include "runner/runner_options.h"

namespace {

using namespace corvane;

// The address on the build's API host, when that host is this machine (the demo control
// plane): the help centre and the address echo are then asked there too, so a demo run
// reaches nothing off the machine. Otherwise none: the production defaults.
std::optional<QUrl> onLoopbackApiHost(const QString &path) {
  const QUrl base = api::CorvaneApiConfig::fromEnvironment().baseUri();
  if (!api::CorvaneApiConfig::isLoopbackHost(base.host())) return std::nullopt;
  QUrl address = base;
  address.setPath(path);
  return address;
}

}  // namespace

int main(int argc, char **argv) {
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

  runner::DesktopRunner desktop(
      *options, runner::defaultPluginPath(QGuiApplication::applicationDirPath().toStdString()));
  // The runner owns the application, so it goes before the plugin is torn down.
  std::weak_ptr<app::AppComposition> composition;
  const auto build = [&](runner::RunnerServices &services, QQmlApplicationEngine &) {
    app::AppEnvironment environment;
    environment.platform = services.platform;
    embedder::BinaryMessenger &messenger = services.messenger;
    environment.setBadge = [&messenger](home::ConnectionStateType state) {
      runner::sendConnectionBadge(messenger, runner::badgeStateFor(state));
    };
    environment.clearBadge = [&messenger] { runner::sendConnectionBadge(messenger, "clear"); };
    environment.exitApplication = [] { QCoreApplication::quit(); };
    environment.helpCenterUri =
        onLoopbackApiHost(QStringLiteral("/help-center/mobile-help-center.en.json"));
    if (const std::optional<QUrl> echo = onLoopbackApiHost(QStringLiteral("/ip"))) {
      environment.addressEchoServices = {*echo};
    }
    auto created = std::make_shared<app::AppComposition>(std::move(environment));
    composition = created;
    home::registerHomeFace(created->face());
    created->start();
    return std::static_pointer_cast<void>(created);
  };
  // Start-up has settled once the page runs and the catalogue is no longer loading.
  const auto settled = [&] {
    const std::shared_ptr<app::AppComposition> running = composition.lock();
    const QObject *face = running ? running->face() : nullptr;
    return face != nullptr && face->property("started").toBool() &&
           face->property("catalogStatus").toString() != QStringLiteral("loading");
  };
  return desktop.run(build, settled);
}
