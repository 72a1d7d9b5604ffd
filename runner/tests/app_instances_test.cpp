// CorvaneVPN's own start path run as separate processes (this test binary in a child mode, so
// the control plane can be pointed at 127.0.0.1): a second start on the same stores brings the
// first window forward and ends before its plugin could reach the tunnel service.

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "client/app/api/corvane_api_config.h"
#include "runner/application.h"
#include "service/testing/service_process.h"

namespace corvane::runner {
namespace {

constexpr const char *kChildRoot = "CORVANE_TEST_INSTANCE_ROOT";
constexpr const char *kPipeName = "CorvaneVPN.TunnelManager.v1";

// A control-plane address on this machine where nothing answers: the app starts, finds no
// backend, and sends nothing off the machine.
std::string closedLoopbackAddress() {
  return "http://127.0.0.1:9/api/v1";
}

TEST(AppInstanceChild, Runs) {
  const char *root = std::getenv(kChildRoot);
  if (root == nullptr) GTEST_SKIP() << "runs only as a child of the instance tests";
  const QString stores = QString::fromLocal8Bit(root) + QStringLiteral("/app-support");
  const std::string address = closedLoopbackAddress();
  const int code = runCorvane(
      {QStringLiteral("CorvaneVPN")}, CORVANE_VPN_BRIDGE_PLUGIN, stores.toStdString(),
      [&](app::AppEnvironment &environment) {
        environment.builtApiConfig = [address] {
          return api::CorvaneApiConfig::fromSettings(address, address);
        };
        environment.appSupportFolder = stores.toStdString();
        environment.helpCenterUri = QUrl(QString::fromStdString(address) + "/help");
        environment.addressEchoServices = {QUrl(QString::fromStdString(address) + "/ip")};
      });
  std::fflush(stdout);
  std::_Exit(code);
}

class AppInstancesTest : public ::testing::Test {
 protected:
  QTemporaryDir root{QDir::tempPath() + QStringLiteral("/corvane-instances-XXXXXX")};

  // A start of the app on `root`'s stores, talking to the tunnel service in `pipeFolder`.
  void start(QProcess &process, const QString &pipeFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildRoot, root.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("CORVANE_PIPE_DIR", pipeFolder);
    environment.insert("CORVANE_APP_DATA_DIR", root.path() + "/AppData");
    environment.insert("XDG_RUNTIME_DIR", root.path() + "/run");
    environment.insert("XDG_CONFIG_HOME", root.path() + "/config");
    environment.insert("XDG_DATA_HOME", root.path() + "/data");
    environment.insert("XDG_CACHE_HOME", root.path() + "/cache");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=AppInstanceChild.Runs")});
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  static bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &seen,
                          int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
      if (seen.contains(line)) return true;
      process.waitForReadyRead(100);
      seen += process.readAllStandardOutput();
      if (process.state() == QProcess::NotRunning) {
        seen += process.readAllStandardOutput();
        return seen.contains(line);
      }
    }
    return seen.contains(line);
  }

  // The private runtime folder the single-instance lock lives in.
  void makeRunFolder() {
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.path() + "/run"));
    ASSERT_TRUE(QFile::setPermissions(root.path() + "/run", QFileDevice::ReadOwner |
                                                                QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner));
  }

  // Until the file below `root` exists, or the process ended or 20 s passed.
  bool waitForFile(QProcess &process, const QString &folder, const QString &pattern) {
    QElapsedTimer waited;
    waited.start();
    const auto present = [&] {
      return !QDir(root.path() + folder).entryList({pattern}, QDir::System | QDir::Files).isEmpty();
    };
    while (!present() && waited.elapsed() < 20000 && process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
    }
    return present();
  }

  void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(20000)) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
};

TEST_F(AppInstancesTest, ASecondStartBringsTheFirstForwardAndLeavesItsTunnelAlone) {
  makeRunFolder();
  ASSERT_TRUE(QDir().mkpath(root.path() + "/pipe-first"));
  ASSERT_TRUE(QDir().mkpath(root.path() + "/pipe-second"));

  QProcess first;
  start(first, root.path() + "/pipe-first");
  // Started once its lock answers.
  ASSERT_TRUE(waitForFile(first, "/run", "CorvaneVPN-*.socket"))
      << first.readAllStandardError().toStdString();

  // The second start's tunnel service: any request the second's plugin sent, its teardown's
  // stops above all, would arrive here.
  QLocalServer secondService;
  ASSERT_TRUE(secondService.listen(root.path() + "/pipe-second/" + kPipeName));
  QProcess second;
  start(second, root.path() + "/pipe-second");
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().contains("already running"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(secondService.hasPendingConnections())
      << "the second start reached the tunnel service";

  QByteArray seen;
  EXPECT_TRUE(waitForLine(first, "a second start asked for this window", seen, 10000))
      << seen.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  stop(first);
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);

  // Once the first has ended, a start runs again.
  QProcess again;
  start(again, root.path() + "/pipe-first");
  QByteArray againSeen;
  EXPECT_FALSE(waitForLine(again, "already running", againSeen, 3000)) << againSeen.toStdString();
  EXPECT_EQ(again.state(), QProcess::Running);
  stop(again);
}

// A termination signal asks the app to quit as closing the window does; once its controller
// approves, the event loop ends and the teardown runs, rather than the approval closing the
// window again and asking once more, for good. Idle, with or without the tunnel service.
TEST_F(AppInstancesTest, ATerminationSignalEndsAnIdleAppOnceItsTeardownIsDone) {
  makeRunFolder();
  ASSERT_TRUE(QDir().mkpath(root.path() + "/no-service"));
  service::testing::ServiceProcess service;
  ASSERT_TRUE(service.Start());
  const struct {
    const char *name;
    QString pipeFolder;
  } cases[] = {{"no tunnel service", root.path() + "/no-service"},
               {"the tunnel service", QString::fromStdString(service.PipeFolder())}};
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    QFile::remove(root.path() + "/app-support/diagnostics.log");
    QProcess app;
    start(app, item.pipeFolder);
    // The window and its controller are up once the diagnostics log is written.
    ASSERT_TRUE(waitForFile(app, "/app-support", "diagnostics.log"))
        << app.readAllStandardError().toStdString();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    const bool ended = app.waitForFinished(60000);
    std::printf("idle app, %s: exit %lld ms after SIGTERM\n", item.name,
                static_cast<long long>(sinceSignal.elapsed()));
    if (!ended) {
      app.kill();
      app.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the quit went round without ending the application";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
  }
}

}  // namespace
}  // namespace corvane::runner
