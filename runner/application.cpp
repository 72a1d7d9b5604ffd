#include "runner/application.h"

#include <QCoreApplication>

#include <cstdio>

#include "client/app/api/corvane_api_config.h"
#include "client/app/home/face/home_page_face.h"
#include "runner/app_icon_badge_client.h"
#include "runner/runner_options.h"
#include "runner/single_instance.h"
#include "runner/termination_signals.h"

namespace corvane::runner {
namespace {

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

ApplicationFactory compositionFactory(std::weak_ptr<app::AppComposition> &handle,
                                      std::function<void(app::AppEnvironment &)> adjust) {
  return [&handle, adjust = std::move(adjust)](RunnerServices &services, QQmlApplicationEngine &) {
    app::AppEnvironment environment;
    environment.platform = services.platform;
    embedder::BinaryMessenger &messenger = services.messenger;
    environment.setBadge = [&messenger](home::ConnectionStateType state) {
      sendConnectionBadge(messenger, badgeStateFor(state));
    };
    environment.clearBadge = [&messenger] { sendConnectionBadge(messenger, "clear"); };
    // The controller has approved the quit: ending the loop must not ask the window again,
    // whose close asks the controller and would go round for good.
    environment.exitApplication = [] { QCoreApplication::exit(0); };
    environment.helpCenterUri =
        onLoopbackApiHost(QStringLiteral("/help-center/mobile-help-center.en.json"));
    if (const std::optional<QUrl> echo = onLoopbackApiHost(QStringLiteral("/ip"))) {
      environment.addressEchoServices = {*echo};
    }
    if (adjust) adjust(environment);
    auto created = std::make_shared<app::AppComposition>(std::move(environment));
    if (services.options.onStartupStep) services.options.onStartupStep("application composed");
    handle = created;
    home::registerHomeFace(created->face());
    created->start();
    return std::static_pointer_cast<void>(created);
  };
}

int runCorvane(const QStringList &arguments, const std::string &pluginPath,
               const std::filesystem::path &storesFolder,
               std::function<void(app::AppEnvironment &)> adjust) {
  QString error, help;
  const std::optional<RunnerOptions> options = parseRunnerOptions(arguments, error, help);
  if (!options) {
    if (!help.isEmpty()) {
      std::fputs(qPrintable(help), stdout);
      return 0;
    }
    std::fprintf(stderr, "CorvaneVPN: %s\n", qPrintable(error));
    return 2;
  }

  // Before the plugin is loaded: a second start must not touch the first one's tunnel.
  SingleInstance instance(QString::fromStdString(storesFolder.string()));
  if (!instance.claim()) {
    std::puts("CorvaneVPN is already running; its window was brought to the front.");
    std::fflush(stdout);
    return 0;
  }

  const TerminationSignals terminations;
  DesktopRunner desktop(*options, pluginPath);
  QObject::connect(&instance, &SingleInstance::activationRequested, &desktop,
                   &DesktopRunner::bringToFront);
  // The runner owns the application, so it goes before the plugin is torn down.
  std::weak_ptr<app::AppComposition> composition;
  return desktop.run(compositionFactory(composition, std::move(adjust)),
                     startupSettled(composition));
}

SettledCheck startupSettled(const std::weak_ptr<app::AppComposition> &handle) {
  return [&handle] {
    const std::shared_ptr<app::AppComposition> running = handle.lock();
    const QObject *face = running ? running->face() : nullptr;
    return face != nullptr && face->property("started").toBool() &&
           face->property("catalogStatus").toString() != QStringLiteral("loading");
  };
}

}  // namespace corvane::runner
