// corvane_screenshot: renders the application's window offscreen, against a demo control plane
// of its own on 127.0.0.1, in every combination asked for, into a folder of PNG files.

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/speed_test/speed_test_model.h"
#include "client/app/home/speed_test/testing/speed_test_fixture.h"
#include "client/ui/shell/incubation_slices.h"
#include "client/ui/shell/shell_module.h"
#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "runner/plugin_library.h"

namespace {

using namespace corvane;

// Names that --page accepts; main rejects others before it starts anything. The spelling also
// steers the run: every name beginning with "speedtest" selects the speed-test page, and those
// beginning with "speedtest-" also run a measurement, so plain "speedtest" shows the page at rest.
const QStringList kPages = {"dashboard",
                            "servers",
                            "speedtest",
                            "speedtest-running",
                            "speedtest-done",
                            "speedtest-failed",
                            "security",
                            "settings",
                            "help",
                            "signin",
                            "window",
                            "quit",
                            "protocolmissing",
                            "systemextension"};

// The controller's questions, asked of the face as the controller asks them; answered (as
// dismissed) once the picture is taken.
QCoro::Task<> ask(home::HomePageFace *face, QString page) {
  // Each await lasts until the face gets an answer, so the question stays open while the picture
  // is taken. A page other than "quit" asks about the protocol; main calls this for "quit" and
  // "protocolmissing" alone.
  if (page == "quit") {
    co_await face->askQuit();
  } else {
    co_await face->askUnavailableProtocol(true);
  }
}

// Polls `done` between short turns of the event loop, so the work being waited for can go on in
// this thread. Running out of time is not reported: the caller carries on with whatever state has
// been reached.
void waitFor(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// The condition never holds, so this runs the event loop for the whole span. A plain sleep would
// hold up the layout and drawing that the pictures wait for.
void settle(int ms) {
  waitFor([] { return false; }, ms);
}

// Puts the face on the page asked for; "window" leaves it where start-up left it.
void showPage(QObject *face, const QString &page) {
  // Invokes a method of the face by name. An argument left out gives an invalid QVariant and
  // selects the call without arguments; a given one is passed as an int, so methods that take a
  // string are invoked directly instead.
  const auto call = [face](const char *method, QVariant argument = {}) {
    if (argument.isValid()) {
      QMetaObject::invokeMethod(face, method, Q_ARG(int, argument.toInt()));
    } else {
      QMetaObject::invokeMethod(face, method);
    }
  };
  if (page == "window") return;
  // One window serves all combinations, so a sign-in panel left open by an earlier page has to be
  // closed before this one is shown.
  QMetaObject::invokeMethod(face, "dismissAuthPanel");
  // The property may hold no object, and then there is no walkthrough to open or close.
  if (QObject *setup = face->property("systemExtension").value<QObject *>()) {
    QMetaObject::invokeMethod(setup, page == "systemextension" ? "open" : "close");
  }
  // The prefix covers all four speed-test pages. Names without a case of their own, such as
  // "servers", "signin" and "quit", get 0, and what they add is opened on top of that page.
  const int nav = page.startsWith("speedtest") ? 1
                  : page == "security"         ? 2
                  : page == "settings"         ? 3
                  : page == "help"             ? 4
                                               : 0;
  call("setNav", nav);
  if (page == "servers") call("openServerList");
  if (page == "signin") {
    QMetaObject::invokeMethod(face, "openAuthPanel", Q_ARG(QString, QStringLiteral("login")));
  }
}

// The speed-test page's own model measures the public service; its finished and failed
// pictures measure one on 127.0.0.1 instead.
class SpeedTestScript {
 public:
  SpeedTestScript() {
    // The models already hold the services' endpoints at this point, but nothing is measured
    // before runOn, so the behaviour can still be set here. `passing_` keeps its defaults.
    failing_.probe = [](int) { return api::testing::FakeResponse::text(500, "", "text/plain"); };
    // The stall outlasts the 20 seconds runOn waits at most, which keeps the run in its download
    // phase while the picture is taken.
    stalling_.download.stallAfterHeaders = std::chrono::minutes(1);
  }

  // Runs the page's test against the service the page asks for: to its end, or into the
  // download that stalls.
  void runOn(QQuickWindow *window, const QString &page) {
    // Looked up anew for each run, so the page must already be showing: main calls showPage and
    // settles first. Without such a page the run is skipped, yet main still takes the picture.
    QQuickItem *view = speedTestView(window->contentItem());
    if (view == nullptr) {
      std::fprintf(stderr, "corvane_screenshot: no speed-test page to run\n");
      return;
    }
    // main passes only names that begin with "speedtest-", so the last case stands for
    // "speedtest-failed".
    speed_test::SpeedTestModel &model = page == "speedtest-done"      ? done_
                                        : page == "speedtest-running" ? running_
                                                                      : failed_;
    // The page gets the model before the start, so that it shows this run from its beginning. It
    // receives a plain pointer; the model stays a member of this object.
    view->setProperty("speedTest", QVariant::fromValue(&model));
    model.start();
    // The stalled run is awaited only as far as its download phase, the other two until they are
    // no longer running. After 20 seconds the picture is taken in any case.
    if (&model == &running_) {
      waitFor([&model] { return model.phase() == speed_test::SpeedTestModel::Phase::Download; },
              20000);
    } else {
      waitFor([&model] { return !model.running(); }, 20000);
    }
  }
  // Ends a run left going for its picture.
  void stop() { running_.stop(); }

 private:
  // Depth-first search for the first visible item that has a "speedTest" property. In Qt Quick an
  // item under a hidden parent counts as invisible too, so a page that is built but not shown is
  // passed over. Returns null when nothing matches.
  static QQuickItem *speedTestView(QQuickItem *item) {
    if (item->isVisible() && item->metaObject()->indexOfProperty("speedTest") >= 0) return item;
    for (QQuickItem *child : item->childItems()) {
      if (QQuickItem *found = speedTestView(child)) return found;
    }
    return nullptr;
  }

  // The services must stay declared above the models: members are initialised in declaration order
  // and each model's runner takes its service's endpoint. Destruction goes the other way, so the
  // models are gone before the services they measure.
  speed_test::testing::FakeSpeedService passing_;
  speed_test::testing::FakeSpeedService failing_;
  speed_test::testing::FakeSpeedService stalling_;
  speed_test::SpeedTestModel done_{
      std::make_shared<speed_test::HttpSpeedTestRunner>(passing_.endpoint())};
  speed_test::SpeedTestModel failed_{
      std::make_shared<speed_test::HttpSpeedTestRunner>(failing_.endpoint())};
  speed_test::SpeedTestModel running_{
      std::make_shared<speed_test::HttpSpeedTestRunner>(stalling_.endpoint())};
};

}  // namespace

int main(int argc, char **argv) {
  // Must come before the application object, which picks its platform plugin when constructed. A
  // value already set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("corvane_screenshot"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Renders CorvaneVPN offscreen against a demo control plane of its own, one PNG per\n"
      "combination, named <page>-<theme>-<language>-<width>-<layout>.png.\n"
      "Pages: dashboard servers speedtest speedtest-running speedtest-done speedtest-failed (a\n"
      "run measuring, finished and failed against a speed-test service of its own) security\n"
      "settings help signin window\n"
      "quit (the quit confirmation over the dashboard), protocolmissing (the unavailable\n"
      "protocol's choice) and systemextension (the setup walkthrough of a platform whose engines "
      "are system\n"
      "extensions to approve; this Windows build never shows it)."));
  parser.addHelpOption();
  const QCommandLineOption out({"o", "out"}, "Folder for the pictures.", "folder", "screenshots");
  const QCommandLineOption pages("page", "A page to render (repeatable; default: window).", "page");
  const QCommandLineOption themes("theme", "light, dark or both (default both).", "theme", "both");
  const QCommandLineOption languages("language", "Comma-separated codes (default en,ar,zh).",
                                     "codes", "en,ar,zh");
  const QCommandLineOption widths("width", "wide, narrow or both (default both).", "width", "both");
  const QCommandLineOption layouts(
      "layout",
      "desktop (this build's answer at every width), compact (a platform without a desktop\n"
      "layout: the bottom bar below 1024) or both (default desktop).",
      "layout", "desktop");
  parser.addOptions({out, pages, themes, languages, widths, layouts});
  // Ends the program itself for --help and for options it does not know.
  parser.process(application);

  QStringList pageList = parser.values(pages);
  if (pageList.isEmpty()) pageList << "window";
  // Checked before any server or window exists; a wrong name exits with 2, while failures of the
  // run itself exit with 1.
  for (const QString &page : pageList) {
    if (!kPages.contains(page)) {
      std::fprintf(stderr, "corvane_screenshot: unknown page %s\n", qPrintable(page));
      return 2;
    }
  }
  // "both" becomes the full list, and another value becomes a list of one: "dark" gives {"dark"}.
  const auto expand = [](const QString &value, const QStringList &all) {
    return value == "both" ? all : QStringList{value};
  };
  const QStringList themeList = expand(parser.value(themes), {"light", "dark"});
  const QStringList widthList = expand(parser.value(widths), {"wide", "narrow"});
  const QStringList layoutList = expand(parser.value(layouts), {"desktop", "compact"});
  // Empty parts are dropped, so "en,,ar" gives two languages. An empty list leaves the loops below
  // nothing to do, and the program exits with 1.
  const QStringList languageList = parser.value(languages).split(',', Qt::SkipEmptyParts);

  // A private root for the plugin and the application's files, and the demo control plane.
  QTemporaryDir root(QDir::tempPath() + "/corvane-screenshot-XXXXXX");
  // Both variables are set before the plugin is loaded and the composition is built. The folder
  // they point into is declared ahead of the engine and the composition, so it is removed after
  // them.
  qputenv("CORVANE_PIPE_DIR", (root.path() + "/pipe").toUtf8());
  qputenv("CORVANE_APP_DATA_DIR", (root.path() + "/AppData").toUtf8());
  api::testing::FakeBackend backend;
  api::demo::serveDemo(backend);

  auto appThread = std::make_shared<platform::QtTaskRunner>();
  embedder::Engine engine(appThread);
  std::string error;
  // A plugin that fails to load does not end the run: the reason is printed and the window is
  // still built, with nothing registered on the engine.
  auto plugin = runner::PluginLibrary::load(CORVANE_VPN_BRIDGE_PLUGIN, error);
  if (plugin)
    plugin->registerWith(engine);
  else
    std::fprintf(stderr, "corvane_screenshot: %s\n", error.c_str());
  auto platformChannel =
      std::make_shared<platform::MethodChannelVpnPlatform>(engine.appMessenger());

  // The scope opened below closes before engine.shutdown(), so the window, the speed-test models
  // and the composition are destroyed while the engine is still running.
  int saved = 0;
  {
    app::AppEnvironment environment;
    environment.platform = platformChannel;
    environment.appSupportFolder = (root.path() + "/app-support").toStdString();
    const std::string address = api::CorvaneApiConfig::addressText(backend.baseUrl());
    // Points the application at the demo control plane. The address is captured by value, so the
    // function does not depend on the local variable.
    environment.builtApiConfig = [address] {
      return api::CorvaneApiConfig::fromSettings(address, "");
    };
    environment.helpCenterUri = backend.baseUrl("/help-center/mobile-help-center.en.json");
    environment.addressEchoServices = {backend.baseUrl("/ip")};
    // Only for its own picture: the walkthrough is closed for every other page.
    environment.systemExtensions.approvalRequired = pageList.contains("systemextension");
    // Takes the environment over by move, so every setting has to be made above this line. Being
    // declared before the QML engine, the composition also outlives the window that shows its
    // face.
    app::AppComposition composition(std::move(environment));
    home::registerHomeFace(composition.face());
    composition.start();
    QObject *face = composition.face();

    // Outlives the window that reads its models.
    SpeedTestScript speedTests;
    QQmlApplicationEngine qml;
    shell::registerShellModule(qml);
    shell::buildInShortSlices(qml);
    qml.load(QUrl(QString::fromLatin1(shell::kAppWindowUrl)));
    // The list of root objects is empty when the QML failed to load, and the cast gives null for a
    // root that is not a window; both end in the error below.
    auto *window =
        qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(qml.rootObjects()[0]);
    if (window == nullptr) {
      std::fprintf(stderr, "corvane_screenshot: the window could not be built\n");
      return 1;
    }
    // Without this a picture could catch the window halfway through a change from one theme to the
    // next.
    window->setProperty("themeSwitchDuration", 0);
    window->show();
    // Waits for the catalogue to leave "loading", whatever the outcome, so that the pictures do
    // not show the loading state. After 15 seconds the run goes on regardless.
    waitFor(
        [face] {
          return face->property("started").toBool() &&
                 face->property("catalogStatus").toString() != QStringLiteral("loading");
        },
        15000);

    const QString folder = parser.value(out);
    QDir().mkpath(folder);
    // Each combination sets theme, language, layout, size and page again on the same window. With
    // the default options that makes 1 page x 2 themes x 3 languages x 2 widths x 1 layout = 12
    // pictures.
    for (const QString &page : pageList) {
      for (const QString &theme : themeList) {
        for (const QString &language : languageList) {
          for (const QString &width : widthList) {
            for (const QString &layout : layoutList) {
              QMetaObject::invokeMethod(face, "setThemeMode", Q_ARG(QString, theme));
              QMetaObject::invokeMethod(face, "setLanguage", Q_ARG(QString, language));
              window->setProperty("usesDesktopLayout", layout == "desktop");
              window->resize(width == "wide" ? QSize(1280, 820) : QSize(420, 860));
              showPage(face, page);
              const bool asks = page == "quit" || page == "protocolmissing";
              // Not awaited: the answer is given only after the picture, so waiting here would
              // never end.
              if (asks) ask(composition.face(), page);
              settle(400);
              const bool measures = page.startsWith("speedtest-");
              if (measures) {
                // Runs after the settling above because it searches for the visible speed-test
                // page. The extra 300 ms let the state the run has reached be drawn.
                speedTests.runOn(window, page);
                settle(300);
              }
              const QImage image = window->grabWindow();
              // The empty answer dismisses the question. It has to follow the grab, or the dialog
              // would be missing from the picture, and precede the next combination, or it would
              // still cover that one.
              if (asks) QMetaObject::invokeMethod(face, "answerDialog", Q_ARG(QString, QString()));
              if (measures) speedTests.stop();
              // For example "screenshots/window-light-en-wide-desktop.png". Passing all values in
              // one arg() call keeps a "%1" inside the folder name from being taken for a
              // placeholder.
              const QString file = QStringLiteral("%1/%2-%3-%4-%5-%6.png")
                                       .arg(folder, page, theme, language, width, layout);
              if (!image.isNull() && image.save(file)) {
                ++saved;
                std::printf("%s\n", qPrintable(file));
              } else {
                std::fprintf(stderr, "corvane_screenshot: could not save %s\n", qPrintable(file));
              }
            }
          }
        }
      }
    }
  }
  engine.shutdown();
  // A failed save is reported and the loop goes on, so 0 means that at least one picture was
  // written, not that all were.
  return saved > 0 ? 0 : 1;
}
