#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "client/ui/shell/tests/stand_in_face.h"
#include "native/temporary_folder.h"
#include "runner/app_icon_badge_client.h"
#include "runner/desktop_runner.h"
#include "runner/termination_signals.h"

namespace corvane::runner {
namespace {

// The whole runner with the real plugin library, over the shell's stand-in face: the window is
// built and drawn, the application's badge reaches the window's icon, the plugin answers the
// platform contract, and everything is torn down when the event loop ends.
TEST(DesktopRunnerTest, RunsTheWindowWithThePluginAndTheBadgeThenTearsDown) {
  native::TemporaryFolder folder("corvane-shell-desktop");
  ::setenv("CORVANE_PIPE_DIR", folder.Child("pipe").c_str(), 1);
  ::setenv("CORVANE_APP_DATA_DIR", folder.Child("AppData").c_str(), 1);
  shell::testing::StandInFace::instance().reset();

  // The run ends once a frame is drawn and both answers are in, not at the first frame: in a
  // process that has drawn a window before, the first frame can come before either answer.
  DesktopRunner runner(RunnerOptions{}, CORVANE_VPN_BRIDGE_PLUGIN);
  std::optional<bool> lifecycle;
  QPointer<QQuickWindow> window;
  bool drawn = false;
  QElapsedTimer waited;
  waited.start();
  const int code = runner.run([&](RunnerServices &services, QQmlApplicationEngine &qml) {
    shell::testing::StandInFace::instance();  // registers Corvane.Home
    sendConnectionBadge(services.messenger, "connected");
    std::shared_ptr<platform::VpnPlatformInterface> platform = services.platform;
    [](std::shared_ptr<platform::VpnPlatformInterface> platform,
       std::optional<bool> &out) -> QCoro::Task<> {
      out = (co_await platform->getCapabilities()).supportsLifecycle;
    }(platform, lifecycle);
    QObject::connect(&qml, &QQmlApplicationEngine::objectCreated, &qml, [&](QObject *object) {
      window = qobject_cast<QQuickWindow *>(object);
      if (window)
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    });
    auto *poll = new QTimer(&qml);
    QObject::connect(poll, &QTimer::timeout, [&] {
      const bool done = drawn && lifecycle && runner.badge().state() == BadgeState::Connected;
      if (done || waited.elapsed() > 20000) QCoreApplication::exit(done ? 0 : 1);
    });
    poll->start(10);
    return std::shared_ptr<void>();
  });
  ::unsetenv("CORVANE_PIPE_DIR");
  ::unsetenv("CORVANE_APP_DATA_DIR");

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(runner.badge().state(), BadgeState::Connected);
  ASSERT_TRUE(lifecycle.has_value());
  EXPECT_TRUE(*lifecycle);
  // The window went with the runner's teardown.
  EXPECT_TRUE(window.isNull());
}

// Closing the window ends the run (and so everything scripts/run started with it); a
// termination signal ends it the same way.
TEST(DesktopRunnerTest, ClosingTheWindowOrATerminationSignalEndsTheRun) {
  native::TemporaryFolder folder("corvane-shell-desktop");
  ::setenv("CORVANE_PIPE_DIR", folder.Child("pipe").c_str(), 1);
  ::setenv("CORVANE_APP_DATA_DIR", folder.Child("AppData").c_str(), 1);
  for (bool bySignal : {false, true}) {
    TerminationSignals terminations;
    int received = 0;
    QObject::connect(&terminations, &TerminationSignals::received, [&](int s) { received = s; });
    DesktopRunner runner(RunnerOptions{}, CORVANE_VPN_BRIDGE_PLUGIN);
    const int code = runner.run([&](RunnerServices &, QQmlApplicationEngine &qml) {
      shell::testing::StandInFace::instance();
      QObject::connect(&qml, &QQmlApplicationEngine::objectCreated, &qml,
                       [bySignal](QObject *object) {
                         auto *window = qobject_cast<QQuickWindow *>(object);
                         QObject::connect(
                             window, &QQuickWindow::frameSwapped, window,
                             [window, bySignal] {
                               if (bySignal) {
                                 ::raise(SIGTERM);
                               } else {
                                 window->close();
                               }
                             },
                             Qt::SingleShotConnection);
                       });
      return std::shared_ptr<void>();
    });
    EXPECT_EQ(code, 0) << bySignal;
    EXPECT_EQ(received, bySignal ? SIGTERM : 0);
  }
  ::unsetenv("CORVANE_PIPE_DIR");
  ::unsetenv("CORVANE_APP_DATA_DIR");
}

}  // namespace
}  // namespace corvane::runner
