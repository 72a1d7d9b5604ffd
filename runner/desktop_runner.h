#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>

#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "runner/plugin_library.h"
#include "runner/runner_options.h"
#include "runner/window_badge.h"

class QQmlApplicationEngine;

namespace corvane::runner {

// What the application is built from: the platform contract over the engine's channels and the
// application's side of the channel link (the badge channel is called through it).
struct RunnerServices {
  std::shared_ptr<platform::VpnPlatformInterface> platform;
  embedder::BinaryMessenger &messenger;
  const RunnerOptions &options;
};

// Builds the application, registers its face with the QML engine, and returns what must live
// as long as the window. Destroying it disposes of the application.
using ApplicationFactory =
    std::function<std::shared_ptr<void>(RunnerServices &services, QQmlApplicationEngine &qml)>;
// Whether start-up has settled (the catalogue shown or failed), for --screenshot.
using SettledCheck = std::function<bool()>;

// The desktop runner: the engine with its platform thread, the plugin loaded from its shared
// library and registered, the badge channel answered on the window's icon, the application and
// its window; at exit the window and the application go first, then the plugins are torn down
// on the platform thread and the thread is joined.
class DesktopRunner : public QObject {
  Q_OBJECT

 public:
  DesktopRunner(RunnerOptions options, std::string pluginPath);
  ~DesktopRunner() override;

  // Runs the event loop until the window closes or the application asks to quit; the exit code.
  int run(const ApplicationFactory &factory, const SettledCheck &settled = {});

  WindowBadge &badge() { return badge_; }

  // Shows, raises and activates the window (when a second start asked for it).
  void bringToFront();

 private:
  void step(const char *name) const;
  void onFirstFrame();
  void takeScreenshotWhenSettled(const SettledCheck &settled, int attemptsLeft);
  void tearDown();

  RunnerOptions options_;
  std::string pluginPath_;
  QElapsedTimer sinceStart_;
  std::shared_ptr<platform::QtTaskRunner> appThread_;
  std::unique_ptr<embedder::Engine> engine_;
  std::unique_ptr<PluginLibrary> plugin_;
  std::shared_ptr<platform::MethodChannelVpnPlatform> platform_;
  std::unique_ptr<QQmlApplicationEngine> qml_;
  std::shared_ptr<void> application_;
  QPointer<QQuickWindow> window_;
  WindowBadge badge_;
  bool firstFrameSeen_ = false;
};

}  // namespace corvane::runner
