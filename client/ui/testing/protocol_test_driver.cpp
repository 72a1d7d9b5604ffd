// The application without its window, as a child process for the protocol-test interruption
// tests: the plugin loaded into our embedder over the service the parent started (found
// through the environment), and the composition root over the parent's control plane.
//
//   corvane_protocol_test_driver <api address> <app-support folder> <download address> <mode>
//
// mode "run": starts the protocol test of New York and prints "probing <profile id>" once a
// test tunnel is up and measured; then, on a line "quit" on stdin, asks to quit (prints the
// answer) and leaves the event loop as a closing window would. mode "recover": starts, prints
// "stage=<connection state> marker=<active-test marker or none>" and exits.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "client/app/api/corvane_api_config.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "runner/plugin_library.h"

namespace {

using namespace corvane;

void say(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

QCoro::Task<> runTest(std::shared_ptr<home::HomePageState> page, home::ProtocolTestRun &run) {
  const std::optional<home::VpnServer> server = home::ProtocolTestRun::testServer(*page);
  const std::optional<std::string> scope = co_await home::ProtocolTestRun::testScope(page, true);
  if (!server || !scope) {
    say("no test server");
    co_return;
  }
  home::ProtocolTestCallbacks callbacks;
  callbacks.onProgress = [page](home::ProtocolTestPhase phase, std::optional<std::int64_t>,
                                const home::ProtocolTestOutcomes &) {
    if (phase == home::ProtocolTestPhase::downloading &&
        page->protocolTestTunnel().protocolTestTunnelId) {
      say("probing " + *page->protocolTestTunnel().protocolTestTunnelId);
    }
  };
  callbacks.onMessage = [](const std::string &text) { say("message " + text); };
  const std::vector<home::ProtocolPreferenceOption> options =
      page->protocolOptions().protocolPreferenceOptions(*page, server->profile);
  co_await run.runProtocolTest(page, *server, options, *scope, callbacks);
  say("ended");
}

QCoro::Task<> quit(std::shared_ptr<home::HomePageState> page) {
  const home::AppExitAnswer answer = co_await page->didRequestAppExit();
  say(answer == home::AppExitAnswer::exit ? "quit exit" : "quit cancel");
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <api> <app-support> <download> <plugin> <run|recover>\n",
                 argv[0]);
    return 2;
  }
  QGuiApplication application(argc, argv);
  const std::string address = argv[1];
  const std::string mode = argv[5];

  auto thread = std::make_shared<platform::QtTaskRunner>();
  embedder::Engine engine(thread);
  std::string error;
  std::unique_ptr<runner::PluginLibrary> plugin = runner::PluginLibrary::load(argv[4], error);
  if (!plugin) {
    std::fprintf(stderr, "plugin: %s\n", error.c_str());
    return 1;
  }
  plugin->registerWith(engine);
  auto platform = std::make_shared<platform::MethodChannelVpnPlatform>(engine.appMessenger());

  int status = 0;
  {
    app::AppEnvironment environment;
    environment.platform = platform;
    environment.appSupportFolder = argv[2];
    environment.builtApiConfig = [address] {
      return api::CorvaneApiConfig::fromSettings(address, "");
    };
    environment.protocolTestDownloadEndpoint = QUrl(QString::fromUtf8(argv[3]));
    QUrl echo(QString::fromStdString(address));
    echo.setPath(QStringLiteral("/ip"));
    environment.addressEchoServices = {echo};
    environment.deviceLocales = [] {
      return std::vector<app::AppLocale>{app::AppLocale::fromTag("en-US")};
    };
    app::AppComposition composition(std::move(environment));
    composition.start();
    home::HomePageFace *face = composition.face();
    std::shared_ptr<home::HomePageState> page = composition.page();

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [page] {
      std::string line;
      if (!std::getline(std::cin, line) || line == "quit") quit(page);
    });
    QTimer poll;
    bool begun = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (begun || !face->started() || face->catalogStatus() != "ready") return;
      begun = true;
      if (mode == "recover") {
        const std::optional<std::string> marker = composition.protocolTests().activeProfile();
        say("stage=" + face->connectionStateName().toStdString() +
            " marker=" + marker.value_or("none"));
        QCoreApplication::quit();
        return;
      }
      for (int row = 0; row < face->locations()->count(); ++row) {
        const QVariantMap location = face->locations()->get(row).value("location").toMap();
        if (location.value("dashboardLocationName") == "New York") {
          face->selectServer(location.value("id").toString());
        }
      }
      QTimer::singleShot(200,
                         [page, &composition] { runTest(page, composition.protocolTestRun()); });
    });
    poll.start(50);
    status = QCoreApplication::exec();
  }
  // As the runner does at exit: the plugin stops every engine.
  engine.shutdown();
  return status;
}
