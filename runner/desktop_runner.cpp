/*
 * Brings the desktop application up, runs its event loop and takes it down again. run() builds in
 * order of need: engine and plugin first, then the QML engine and the application, and last the
 * window that reads them. The first swapped frame sets off the later work through zero or short
 * timers: the timing exit, the script fonts and the screenshot polling. What run() builds is held
 * in members, so tearDown() can release it from each of run()'s exits and from the destructor.
 */
#include "runner/desktop_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdio>

#include "client/app/home/views/view_fonts.h"
#include "client/ui/shell/incubation_slices.h"
#include "client/ui/shell/shell_module.h"
#include "client/ui/shell/window_ahead.h"
#include "runner/app_icon_badge.h"

namespace corvane::runner {
namespace {

// --screenshot waits this long at most for start-up to settle, in steps of the interval.
constexpr int kSettleIntervalMs = 100;
// 150 waits of 100 ms give start-up about 15 s; after that the picture is taken even if it has not
// settled.
constexpr int kSettleAttempts = 150;

}  // namespace

DesktopRunner::DesktopRunner(RunnerOptions options, std::string pluginPath)
    : options_(std::move(options)), pluginPath_(std::move(pluginPath)) {
  // The first-frame time printed later counts from here, so it leaves out whatever the process did
  // before the runner was constructed.
  sinceStart_.start();
}

// Repeats what run() has normally done already; the second pass finds null pointers and has
// nothing left to release.
DesktopRunner::~DesktopRunner() {
  tearDown();
}

void DesktopRunner::step(const char *name) const {
  if (options_.onStartupStep) options_.onStartupStep(name);
}

int DesktopRunner::run(const ApplicationFactory &factory, const SettledCheck &settled) {
  step("runner entered");
  appThread_ = std::make_shared<platform::QtTaskRunner>();
  engine_ = std::make_unique<embedder::Engine>(appThread_);

  std::string error;
  plugin_ = PluginLibrary::load(pluginPath_, error);
  step("plugin library loaded");
  if (plugin_ != nullptr) {
    plugin_->registerWith(*engine_);
    step("plugin registered");
  } else {
    // The application still starts: its platform calls then fail, and it says so.
    std::fprintf(stderr, "CorvaneVPN: %s\n", error.c_str());
  }
  // A QPointer rather than a plain `this`: a badge call that arrives once the runner is gone finds
  // null and is dropped.
  QPointer<DesktopRunner> self(this);
  engine_->registerPlugins([appThread = appThread_, self](embedder::PluginRegistrar &registrar) {
    AppIconBadgeHandler::registerWith(registrar, appThread, [self](BadgeState state) {
      if (self != nullptr) self->badge_.setState(state);
    });
  });

  platform_ = std::make_shared<platform::MethodChannelVpnPlatform>(engine_->appMessenger());
  qml_ = std::make_unique<QQmlApplicationEngine>();
  step("QML engine created");
  shell::registerShellModule(*qml_);
  shell::buildInShortSlices(*qml_);
  step("QML types and fonts registered");
  // `services` lives on this stack frame and holds the messenger and options by reference, so a
  // factory that keeps anything must not keep a reference to the struct itself.
  RunnerServices services{platform_, engine_->appMessenger(), options_};
  application_ = factory(services, *qml_);
  step("application composed and started");

  shell::compileWindowAhead(*qml_);
  step("window and first page compiled, their fonts made");
  qml_->load(QUrl(QString::fromLatin1(shell::kAppWindowUrl)));
  step("window loaded (QML compiled and built)");
  // load() returns no status; a QML error shows only as an empty list of root objects.
  if (qml_->rootObjects().isEmpty()) {
    std::fprintf(stderr, "CorvaneVPN: the window could not be built\n");
    tearDown();
    return 1;
  }
  window_ = qobject_cast<QQuickWindow *>(qml_->rootObjects().constFirst());
  if (window_ == nullptr) {
    tearDown();
    return 1;
  }
  badge_.setWindow(window_);
  // Connected before show(), so the first frame cannot be swapped unseen.
  connect(window_, &QQuickWindow::frameSwapped, this, &DesktopRunner::onFirstFrame,
          Qt::SingleShotConnection);
  if (!options_.screenshotPath.isEmpty()) {
    connect(
        window_, &QQuickWindow::frameSwapped, this,
        [this, settled] { takeScreenshotWhenSettled(settled, kSettleAttempts); },
        Qt::SingleShotConnection);
  }
  window_->show();
  step("window shown");

  const int code = QCoreApplication::exec();
  tearDown();
  return code;
}

void DesktopRunner::onFirstFrame() {
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  step("first frame swapped");
  if (options_.exitAfterFirstFrame) {
    std::printf("first frame after %lld ms\n", static_cast<long long>(sinceStart_.elapsed()));
    std::fflush(stdout);
    // The exit waits for the next turn of the event loop, so the window finishes its frameSwapped
    // signal first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    return;
  }
  // Kept off the first frame: a language set in them has loaded them already, and the other
  // texts that may need them (a language's own name, a server's) come later.
  QTimer::singleShot(0, this, [this] {
    views::registerScriptFonts();
    step("script fonts registered");
  });
}

void DesktopRunner::bringToFront() {
  if (window_ == nullptr) return;
  window_->showNormal();
  window_->raise();
  window_->requestActivate();
  std::puts("CorvaneVPN: a second start asked for this window.");
  std::fflush(stdout);
}

void DesktopRunner::takeScreenshotWhenSettled(const SettledCheck &settled, int attemptsLeft) {
  if (window_ == nullptr) return;
  // An empty `settled` counts as settled at once; otherwise each retry passes on one attempt
  // fewer, until 0 ends the waiting.
  if (settled && !settled() && attemptsLeft > 0) {
    QTimer::singleShot(kSettleIntervalMs, this, [this, settled, attemptsLeft] {
      takeScreenshotWhenSettled(settled, attemptsLeft - 1);
    });
    return;
  }
  // A few more frames so the settled state is drawn, animations included.
  QTimer::singleShot(600, this, [this] {
    // The window may have been destroyed during the 600 ms wait, which the QPointer shows as null.
    if (window_ == nullptr) return;
    const QImage image = window_->grabWindow();
    const QString path = QFileInfo(options_.screenshotPath).absoluteFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool saved = !image.isNull() && image.save(path);
    if (saved) {
      std::printf("screenshot saved to %s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "CorvaneVPN: could not save the screenshot to %s\n", qPrintable(path));
    }
    std::fflush(stdout);
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

// The order matters: the platform was made over the engine's messenger and the engine was given
// appThread_, so each is released before what it was built on. plugin_ is left alone, as dropping
// it would not unmap the library.
void DesktopRunner::tearDown() {
  // The window and its bindings go before the application they read.
  qml_.reset();
  application_.reset();
  // Queued replies and the application's last calls (the badge's clear) still go out.
  QCoreApplication::processEvents();
  if (engine_ != nullptr) engine_->shutdown();
  platform_.reset();
  engine_.reset();
  appThread_.reset();
}

}  // namespace corvane::runner
