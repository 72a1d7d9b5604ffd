/*
 * Brings up the tunnel service, the application and its window inside the test process, and takes
 * them down again. Either constructor fills the service's folder and exports the service's
 * environment to this process; launch() then starts the service, the engine with its plugin, the
 * composition and the window, in that order. Tests wait with waitUntil(), which runs the event
 * loop, and reach items by key. The destructor takes the window, composition and engine down
 * before it stops the services. The exported variables belong to the whole process, not to one
 * object.
 */
#include "client/ui/testing/running_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/ui/shell/incubation_slices.h"
#include "client/ui/shell/shell_module.h"
#include "client/ui/testing/item_lookup.h"
#include "native/recording/map_environment.h"
#include "native/service_control.h"
#include "service/testing/leftover_processes.h"

namespace corvane::ui::testing {
namespace {

using api::testing::FakeResponse;

}  // namespace

QString RunningApp::ownAddress() {
  return QString::fromStdString(api::demo::demoVisitor()["data"]["visitor_ip"].get<std::string>());
}

QString RunningApp::vpnAddress() {
  // Has to differ from ownAddress(), or a test could not tell the two exits apart.
  return QStringLiteral("198.51.100.77");
}

RunningApp::RunningApp() {
  namespace fs = std::filesystem;
  for (const char *program : {"sing-box.exe", "xray.exe"}) {
    // copy_file() throws if the target already exists, so this relies on a service folder without
    // these programs.
    fs::copy_file(CORVANE_STAND_IN_ENGINE, service_.ServiceFolder() + "/" + program);
  }
  for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
    std::ofstream(service_.ServiceFolder() + "/" + file) << "stand-in";
  }
  // The plugin, in this process, finds the service's pipe and folders as the service does.
  for (const std::string &entry : service_.Environment()) {
    // Splits at the first '=', so a value may hold more of them: "A=b=c" sets A to "b=c".
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  // The application hands the service the engine programs it finds.
  ::setenv("CORVANE_SINGBOX_PATH", (service_.ServiceFolder() + "/sing-box.exe").c_str(), 1);
  ::setenv("CORVANE_XRAY_PATH", (service_.ServiceFolder() + "/xray.exe").c_str(), 1);
  // The demo's answers go in first, because the handlers below are meant to go over them.
  api::demo::serveDemo(backend_);
  // The handlers hold the shared flag, not `this`. The flag member is declared after `backend_`
  // and so destroyed before it; this copy keeps the value alive for a late request.
  const auto egress = vpnEgressFlag_;
  backend_.onRequest(
      "GET", "/api/v1/network/visitor", [egress](const api::testing::RecordedRequest &) {
        // Read once, so the address and the flag in one answer agree even if a test switches the
        // exit meanwhile.
        const bool vpn = egress->load();
        const api::Json data = {{"visitor_ip", (vpn ? vpnAddress() : ownAddress()).toStdString()},
                                {"is_behind_corvane", vpn}};
        return FakeResponse::json(200, api::Json{{"data", data}}.dump());
      });
  backend_.onRequest("GET", "/ip", [egress](const api::testing::RecordedRequest &) {
    return FakeResponse::text(200, (egress->load() ? vpnAddress() : ownAddress()).toStdString());
  });
  // The speed-test service of the protocol test: exactly the bytes asked for.
  backend_.onRequest("GET", "/__down", [](const api::testing::RecordedRequest &request) {
    return speedTestAnswer(request);
  });
}

FakeResponse RunningApp::speedTestAnswer(const api::testing::RecordedRequest &request) {
  return api::demo::speedTestDownload(request);
}

RunningApp::RunningApp(QUrl demoApi, QUrl speedTest, const std::string &tunnelLibrary)
    : demoApi_(std::move(demoApi)), speedTest_(std::move(speedTest)) {
  namespace fs = std::filesystem;
  const std::string folder = service_.ServiceFolder();
  // Only tunnel.dll is the given library; the three files in the loop below are placeholders. No
  // sing-box or xray program is installed here.
  fs::copy_file(tunnelLibrary, folder + "/tunnel.dll");
  std::ofstream(folder + "/openvpn-core.dll") << "openvpn-program\n";
  for (const char *file : {"awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
    std::ofstream(folder + "/" + file) << "stand-in";
  }
  // The OpenVPN sessions' private folders stay in the service's root.
  const std::string temporary = service_.Root() + "/tmp";
  fs::create_directory(temporary);
  // Added before the loop below reads the environment and before launch() starts the service.
  service_.AddEnvironment("TMPDIR=" + temporary);
  for (const std::string &entry : service_.Environment()) {
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

RunningApp::~RunningApp() {
  // Users go before what they use: the window shows the composition's face, and the composition's
  // platform talks through the engine's messenger. `engine_` is null if launch() was not called or
  // the service did not start.
  qml_.reset();
  composition_.reset();
  if (engine_) engine_->shutdown();
  // The per-tunnel service outlives the manager otherwise.
  native::MapEnvironment environment;
  // Points the service control at this object's private root.
  environment.Set("CORVANE_PROGRAM_DATA_DIR", service_.Root() + "/ProgramData");
  auto services = native::CreateServiceControl(environment);
  native::ErrorCode error = 0;
  for (const char *name : {"WireGuardTunnel$CorvaneVPN", "CorvaneVPNService"}) {
    // The outcome is not looked at, so a failed stop of the tunnel service does not keep the
    // manager from being stopped.
    services->StopService(name, error);
  }
}

std::vector<pid_t> RunningApp::destroy(RunningApp *&app) {
  if (app == nullptr) return {};
  // Copied first, because the delete takes `service_` with it.
  const std::string root = app->service_.Root();
  delete app;
  app = nullptr;
  std::vector<pid_t> left = service::testing::ChildProcesses();
  for (pid_t pid : service::testing::ProcessesRunningFrom(root)) {
    // A child that also runs from the root is listed once: children 10 and 11 with root programs
    // 11 and 12 give 10, 11, 12.
    if (std::find(left.begin(), left.end(), pid) == left.end()) left.push_back(pid);
  }
  return left;
}

void RunningApp::setSingBoxFailsToStart(bool fails) {
  namespace fs = std::filesystem;
  const std::string program = service_.ServiceFolder() + "/sing-box.exe";
  std::error_code error;
  // The old program is removed, not overwritten: copy_file() refuses an existing target, and Linux
  // refuses writes to a program that is running. A missing file is no problem here.
  fs::remove(program, error);
  if (!fails) {
    fs::copy_file(CORVANE_STAND_IN_ENGINE, program, error);
    return;
  }
  std::ofstream(program) << "#!/bin/sh\necho 'FATAL[0000] start service: bad outbound'\nexit 1\n";
  // A file made by ofstream has no execute permission, so it is added here for the script to run.
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace, error);
}

bool RunningApp::launch() {
  if (!service_.Start()) {
    error_ = "the service did not start";
    return false;
  }
  appThread_ = std::make_shared<platform::QtTaskRunner>();
  engine_ = std::make_unique<embedder::Engine>(appThread_);
  plugin_ = runner::PluginLibrary::load(CORVANE_VPN_BRIDGE_PLUGIN, error_);
  if (!plugin_) return false;
  plugin_->registerWith(*engine_);
  platform_ = std::make_shared<platform::MethodChannelVpnPlatform>(engine_->appMessenger());

  app::AppEnvironment environment;
  environment.platform = platform_;
  environment.appSupportFolder = (appRoot_.path() + "/app-support").toStdString();
  // `demoApi_` is empty after the default constructor, which selects the fake backend.
  const QUrl base = demoApi_.isEmpty() ? backend_.baseUrl() : demoApi_;
  const std::string address = api::CorvaneApiConfig::addressText(base);
  environment.builtApiConfig = [address] {
    return api::CorvaneApiConfig::fromSettings(address, "");
  };
  // The leading slash makes resolved() replace any path in `base` and keep its host and port.
  environment.helpCenterUri = base.resolved(QUrl("/help-center/mobile-help-center.en.json"));
  environment.addressEchoServices = {base.resolved(QUrl("/ip"))};
  environment.protocolTestDownloadEndpoint =
      speedTest_.isEmpty() ? base.resolved(QUrl("/__down")) : speedTest_;
  // A fixed locale keeps the texts independent of the machine's settings.
  environment.deviceLocales = [] {
    return std::vector<app::AppLocale>{app::AppLocale::fromTag("en-US")};
  };
  composition_ = std::make_unique<app::AppComposition>(std::move(environment));
  // The face is registered before the composition starts and before the QML that shows it is
  // loaded.
  home::registerHomeFace(composition_->face());
  composition_->start();

  qml_ = std::make_unique<QQmlApplicationEngine>();
  shell::registerShellModule(*qml_);
  shell::buildInShortSlices(*qml_);
  qml_->load(QUrl(QString::fromLatin1(shell::kAppWindowUrl)));
  // A failed load leaves no root objects, and a root that is not a window casts to null; both end
  // in the error below.
  window_ = qml_->rootObjects().isEmpty() ? nullptr
                                          : qobject_cast<QQuickWindow *>(qml_->rootObjects()[0]);
  if (window_ == nullptr) {
    error_ = "the window could not be built";
    return false;
  }
  window_->setProperty("themeSwitchDuration", 0);
  window_->show();
  home::HomePageFace *face = composition_->face();
  // A start alone is not enough: the catalogue must be ready too, within waitUntil()'s default 15
  // seconds.
  if (!waitUntil([face] { return face->started() && face->catalogStatus() == "ready"; })) {
    error_ = "start-up did not settle: catalogue " + face->catalogStatus().toStdString() +
             ", start-up error " + face->startupError().toStdString();
    return false;
  }
  return true;
}

bool RunningApp::waitUntil(const std::function<bool()> &condition, int limitMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    // The condition is looked at before the clock, so one that already holds returns true without
    // running the loop, and one met during the last sleep still counts.
    if (elapsed.elapsed() > limitMs) return false;
    // Sleeps in the event loop between looks, so the wait itself costs no CPU.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
    // Objects given to deleteLater() outside this nested loop can wait for an outer one that a
    // test body does not run, so their deletion is sent here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

QQuickItem *RunningApp::find(const QString &key) const {
  return window_ != nullptr ? findShown(window_->contentItem(), key) : nullptr;
}

QString RunningApp::text(const QString &key) const {
  return shownText(window_ != nullptr ? window_->contentItem() : nullptr, key);
}

QString RunningApp::textBelow(const QString &key, const QString &child) const {
  return shownTextBelow(window_ != nullptr ? window_->contentItem() : nullptr, key, child);
}

void RunningApp::click(QQuickItem *item) {
  // Local coordinates: an 80 by 20 item is clicked at (40, 10). The item must not be null, though
  // find() can return null.
  clickAt(item, QPointF(item->width() / 2, item->height() / 2));
}

void RunningApp::clickAt(QQuickItem *item, QPointF local) {
  // The point is mapped to the scene and rounded: (40, 10) in an unscaled item at (100, 50) clicks
  // (140, 60).
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
  // Delivers the events the click queued before the caller looks at the result.
  QCoreApplication::processEvents();
}

}  // namespace corvane::ui::testing
