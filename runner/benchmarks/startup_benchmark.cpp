// Cold start of CorvaneVPN to its first rendered frame, offscreen, against a demo control plane
// on 127.0.0.1, and the resident memory of the idle dashboard; each beside a bare Qt Quick
// window measured the same way in the same run, as the floor. Every sample is a fresh process.
//
// With --timeline, one more fresh process prints each step of its start: the time since the
// process began and its resident memory then. The idle figures come with where the resident
// pages are (anonymous, the JS heap, the program's own file, libraries, fonts and other files)
// and what malloc holds, beside a third reference: a window loaded from QML with one text and
// the Controls import, what any Qt Quick Controls application starts from.
//
//   corvane_startup_benchmark [--runs N] [--timeline]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "runner/application.h"
#include "runner/desktop_runner.h"

namespace {

using namespace corvane;

// Goals: each an absolute ceiling and a ratio to the bare window in the same run.
constexpr double kStartGoalMs = 150;
constexpr double kStartGoalRatio = 4;
constexpr double kMemoryGoalMb = 60;
constexpr double kMemoryGoalRatio = 1.8;
// The idle dashboard is measured this long after start-up has settled.
constexpr int kIdleMs = 2000;

// Since the process began, as the kernel counts it: the dynamic loader's work is included.
double msSinceProcessStart() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  QFile uptime(QStringLiteral("/proc/uptime"));
  if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
  const QByteArray statLine = stat.readAll();
  // The fields after the command's closing parenthesis; the start time is field 22.
  const QList<QByteArray> fields = statLine.mid(statLine.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20) return -1;
  const double startTicks = fields.at(19).toDouble();
  const double upSeconds = uptime.readAll().split(' ').first().toDouble();
  return (upSeconds - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

long residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

// Where the resident pages are, from the kernel's list of mappings, in kB per kind.
std::map<QByteArray, long> residentParts() {
  QFile maps(QStringLiteral("/proc/self/smaps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toUtf8();
  std::map<QByteArray, long> parts;
  QByteArray kind;
  bool ownFile = false;
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() >= 5 && words.at(0).contains('-') && !line.endsWith(':')) {
      const QByteArray name = words.size() >= 6 ? words.mid(5).join(' ') : QByteArray();
      ownFile = name == self;
      if (name.isEmpty() || name.startsWith('['))
        kind = "anonymous (heap, stacks, images)";
      else if (name.startsWith("/memfd:") && name.contains("QtQml"))
        kind = "QML engine's own memory";
      else if (ownFile)
        kind = words.at(1).contains('x') ? "the program's own file: code"
                                         : "the program's own file: data and resources";
      else if (name.contains("QuickTemplates2") || name.contains("QuickControls2") ||
               name.contains("controls2"))
        kind = "Qt Quick Controls libraries";
      else if (name.contains("libQt6") || name.contains("/qt6/"))
        kind = "other Qt libraries";
      else if (name.contains(".so"))
        kind = "other shared libraries";
      else
        kind = "fonts and other files";
    } else if (words.size() >= 2 && words.at(0) == "Rss:") {
      parts[kind] += words.at(1).toLong();
    } else if (ownFile && words.size() >= 2 && words.at(0) == "Anonymous:") {
      // The program's pages copied on write: those the dynamic linker wrote its relocations
      // into, and its own data. (Dirty counts would also take in a freshly built file's pages
      // not yet written back.)
      parts[kind] -= words.at(1).toLong();
      parts["the program's own file: written at load"] += words.at(1).toLong();
    }
  }
  const struct mallinfo2 heap = mallinfo2();
  parts["malloc: in use"] = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
  parts["malloc: freed, kept"] = static_cast<long>(heap.fordblks / 1024);
  return parts;
}

void printResidentAndQuit() {
  // Read before the split, whose reading allocates.
  const long rssKb = residentKb();
  for (const auto &[kind, kb] : residentParts()) std::printf("part %ld %s\n", kb, kind.constData());
  std::printf("rss-kb %ld\n", rssKb);
  std::fflush(stdout);
  QCoreApplication::quit();
}

// The floor: a window with one rectangle, as small as Qt Quick gets.
int bareWindow(bool idle) {
  QQuickWindow window;
  window.resize(1280, 820);
  auto *item = new QQuickItem(window.contentItem());
  item->setSize(window.size());
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [idle] {
        if (!idle) {
          std::printf("first frame\n");
          std::fflush(stdout);
          QCoreApplication::quit();
          return;
        }
        QTimer::singleShot(kIdleMs, &printResidentAndQuit);
      },
      Qt::SingleShotConnection);
  window.show();
  return QCoreApplication::exec();
}

// The reference beside the floor: the least a window loaded from QML with the Controls import
// holds.
int qmlWindow() {
  QQmlApplicationEngine engine;
  engine.loadData(R"(
    import QtQuick
    import QtQuick.Controls.Basic
    Window { width: 1280; height: 820; visible: true; Text { text: "CorvaneVPN" } })");
  if (engine.rootObjects().isEmpty()) return 1;
  auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
  if (window == nullptr) return 1;
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [] { QTimer::singleShot(kIdleMs, &printResidentAndQuit); }, Qt::SingleShotConnection);
  return QCoreApplication::exec();
}

// CorvaneVPN's own start path, pointed at the demo control plane and a private root.
int application(bool idle, bool timeline, const QString &api, const QString &root) {
  runner::RunnerOptions options;
  options.exitAfterFirstFrame = !idle;
  if (timeline) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    options.onStartupStep = [sinceMain](const char *step) {
      std::printf("step %.1f %ld %s\n", static_cast<double>(sinceMain.nsecsElapsed()) / 1e6,
                  residentKb(), step);
      std::fflush(stdout);
    };
  }
  runner::DesktopRunner desktop(options, CORVANE_VPN_BRIDGE_PLUGIN);
  std::weak_ptr<app::AppComposition> composition;
  const std::string address = api.toStdString();
  auto factory = runner::compositionFactory(composition, [&](app::AppEnvironment &environment) {
    environment.builtApiConfig = [address] {
      return api::CorvaneApiConfig::fromSettings(address, address);
    };
    environment.appSupportFolder = (root + QStringLiteral("/app-support")).toStdString();
    QUrl base(api);
    base.setPath(QStringLiteral("/help-center/mobile-help-center.en.json"));
    environment.helpCenterUri = base;
    base.setPath(QStringLiteral("/ip"));
    environment.addressEchoServices = {base};
  });
  const runner::SettledCheck settled = runner::startupSettled(composition);
  if (idle) {
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, settled] {
      if (!settled()) return;
      poll->stop();
      QTimer::singleShot(kIdleMs, &printResidentAndQuit);
    });
    poll->start(50);
  }
  return desktop.run(factory, settled);
}

struct Step {
  double ms;
  long rssKb;
  QByteArray name;
};

struct Sample {
  double ms = -1;
  long rssKb = -1;
  std::vector<Step> steps;
  std::map<QByteArray, long> partsKb;
};

Sample runChild(const QString &mode, const QString &api, const QString &root) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("QT_QUICK_BACKEND", "software");
  environment.insert("CORVANE_PIPE_DIR", root + "/pipe");
  environment.insert("CORVANE_APP_DATA_DIR", root + "/AppData");
  environment.insert("XDG_CONFIG_HOME", root + "/config");
  environment.insert("XDG_DATA_HOME", root + "/data");
  environment.insert("XDG_CACHE_HOME", root + "/cache");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer timer;
  timer.start();
  child.start(QCoreApplication::applicationFilePath(), {"--child", mode, api, root});
  Sample sample;
  while (child.waitForReadyRead(30000)) {
    while (child.canReadLine()) {
      const QByteArray line = child.readLine().trimmed();
      if (line.startsWith("first frame") && sample.ms < 0) sample.ms = timer.nsecsElapsed() / 1e6;
      if (line.startsWith("rss-kb ")) sample.rssKb = line.mid(7).toLong();
      if (line.startsWith("part ")) {
        const qsizetype space = line.indexOf(' ', 5);
        if (space > 0) sample.partsKb[line.mid(space + 1)] = line.mid(5, space - 5).toLong();
      }
      if (line.startsWith("step ")) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 4) {
          sample.steps.push_back(
              {words.at(1).toDouble(), words.at(2).toLong(),
               line.mid(words.at(0).size() + words.at(1).size() + words.at(2).size() + 3)});
        }
      }
    }
  }
  child.waitForFinished(30000);
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double least(const std::vector<double> &values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}
double most(const std::vector<double> &values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const double beforeMain = msSinceProcessStart();
    QGuiApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    if (mode.startsWith("bare")) return bareWindow(mode == "bare-idle");
    if (mode == "qml-idle") return qmlWindow();
    if (mode == "app-timeline") {
      std::printf("step %.1f %ld process start to main\n", -beforeMain, -1L);
      std::printf("step 0.0 %ld application object created\n", residentKb());
    }
    return application(mode == "app-idle", mode == "app-timeline", QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
  }

  QCoreApplication app(argc, argv);
  int runs = 7;
  bool timeline = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--timeline") == 0) timeline = true;
  }

  api::testing::FakeBackend backend;
  api::demo::serveDemo(backend);
  const QString api = QString::fromStdString(api::CorvaneApiConfig::addressText(backend.baseUrl()));
  QTemporaryDir root(QDir::tempPath() + "/corvane-startup-XXXXXX");

  // One unmeasured run of each warms the file cache, as a second start of the day would find it.
  runChild("bare", api, root.path());
  runChild("app", api, root.path());
  std::vector<double> bare, corvane;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(runChild("bare", api, root.path()).ms);
    corvane.push_back(runChild("app", api, root.path()).ms);
  }
  const Sample bareIdle = runChild("bare-idle", api, root.path());
  const Sample qmlIdle = runChild("qml-idle", api, root.path());
  const Sample appIdle = runChild("app-idle", api, root.path());

  if (timeline) {
    const Sample one = runChild("app-timeline", api, root.path());
    std::printf("One start, step by step (ms since main; resident memory then):\n");
    double last = 0;
    for (const Step &step : one.steps) {
      if (step.rssKb < 0) {
        std::printf("  %8.1f ms                      %s\n", step.ms, step.name.constData());
        continue;
      }
      std::printf("  %8.1f ms  (+%6.1f)  %6.1f MB   %s\n", step.ms, step.ms - last,
                  step.rssKb / 1024.0, step.name.constData());
      last = step.ms;
    }
  }
  std::printf("Start to first rendered frame, offscreen, median of %d fresh processes:\n", runs);
  std::printf("  bare Qt Quick window (floor)   %8.1f ms   (min %.1f, max %.1f)\n", median(bare),
              least(bare), most(bare));
  const double startGoal = std::min(kStartGoalMs, kStartGoalRatio * median(bare));
  std::printf(
      "  CorvaneVPN (demo backend)      %8.1f ms   (min %.1f, max %.1f)   %.1fx the floor; goal "
      "<= %.0f ms and %.0fx the floor = %.1f ms: %s\n",
      median(corvane), least(corvane), most(corvane), median(corvane) / median(bare), kStartGoalMs,
      kStartGoalRatio, startGoal, median(corvane) <= startGoal ? "met" : "not met");
  std::printf("Resident memory %d s after start-up settled:\n", kIdleMs / 1000);
  const double bareMb = bareIdle.rssKb / 1024.0;
  const double appMb = appIdle.rssKb / 1024.0;
  const double memoryGoal = std::min(kMemoryGoalMb, kMemoryGoalRatio * bareMb);
  std::printf("  bare Qt Quick window (floor)   %8.1f MB\n", bareMb);
  std::printf(
      "  CorvaneVPN idle dashboard      %8.1f MB   %.2fx the floor; goal <= %.0f MB and %.1fx "
      "the floor = %.1f MB: %s\n",
      appMb, appMb / bareMb, kMemoryGoalMb, kMemoryGoalRatio, memoryGoal,
      appMb <= memoryGoal ? "met" : "not met");
  std::printf("Where it is (MB): %-34s %8s %8s %10s %10s\n", "", "floor", "QML+Ctl", "CorvaneVPN",
              "over floor");
  std::set<QByteArray> kinds;
  for (const Sample *sample : {&bareIdle, &qmlIdle, &appIdle})
    for (const auto &part : sample->partsKb) kinds.insert(part.first);
  const auto row = [&](const char *name, double bare, double qml, double app) {
    std::printf("  %-50s %8.1f %8.1f %10.1f %+10.1f\n", name, bare, qml, app, app - bare);
  };
  const auto part = [&](const QByteArray &kind) {
    const auto mb = [&kind](const Sample &sample) {
      const auto found = sample.partsKb.find(kind);
      return found == sample.partsKb.end() ? 0.0 : found->second / 1024.0;
    };
    row(kind.constData(), mb(bareIdle), mb(qmlIdle), mb(appIdle));
  };
  // Malloc's own figures count what it handed out or keeps, resident or not: they come last.
  for (const QByteArray &kind : kinds)
    if (!kind.startsWith("malloc")) part(kind);
  row("resident in all", bareMb, qmlIdle.rssKb / 1024.0, appMb);
  for (const QByteArray &kind : kinds)
    if (kind.startsWith("malloc")) part(kind);
  return 0;
}
