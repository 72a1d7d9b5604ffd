// A protocol test interrupted by the end of the application's process: the application runs as
// a real child (the plugin in it, over the real service), is killed or quits while a test
// tunnel is up, and is started again. No test tunnel may be left in the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/ui/testing/protocol_test_fixture.h"
#include "native/recording/map_environment.h"
#include "native/service_control.h"
#include "service/testing/service_process.h"

namespace corvane::ui::testing {
namespace {

// The engine programs and the per-tunnel WireGuard service the service runs right now.
std::vector<std::string> liveTunnels(const std::string &serviceFolder) {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (error) continue;
    std::ifstream file(entry.path() / "cmdline");
    std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (exe.string().rfind(serviceFolder, 0) != 0) continue;
    if (exe.filename() == "sing-box.exe" || exe.filename() == "xray.exe" ||
        command.find("/wireguard-service") != std::string::npos) {
      found.push_back(exe.filename().string() + " " + name);
    }
  }
  return found;
}

class ProtocolTestRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      fs::copy_file(CORVANE_STAND_IN_ENGINE, service.ServiceFolder() + "/" + program);
    }
    for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(service.ServiceFolder() + "/" + file) << "stand-in";
    }
    ASSERT_TRUE(service.Register(CORVANE_PROTOCOL_TEST_DRIVER));
    api::demo::serveDemo(backend);
    tests = std::make_unique<ProtocolTestBackend>(backend);
    backend.onRequest("GET", "/__down", [this](const api::testing::RecordedRequest &request) {
      std::size_t bytes = 0;
      for (const auto &[name, value] : request.query) {
        if (name == "bytes") bytes = static_cast<std::size_t>(std::stoul(value));
      }
      api::testing::FakeResponse answer = api::testing::FakeResponse::text(
          200, std::string(bytes, 'x'), "application/octet-stream");
      // The main download of the held protocol (the first one, unless a test names one) never
      // comes: the run stays with its tunnel up.
      if (bytes == 1310720 && (heldSlug.empty() || tests->currentSlug() == heldSlug)) {
        answer.delayBeforeHeaders = std::chrono::seconds(30);
      }
      return answer;
    });
    ASSERT_TRUE(service.Start());
  }
  void TearDown() override {
    if (child && child->state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
      child->waitForFinished(5000);
    }
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", service.Root() + "/ProgramData");
    auto services = native::CreateServiceControl(environment);
    native::ErrorCode error = 0;
    for (const char *name : {"WireGuardTunnel$CorvaneVPN", "CorvaneVPNService"}) {
      services->StopService(name, error);
    }
  }

  void launch(const char *mode) {
    child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string &entry : service.Environment()) {
      const auto equals = entry.find('=');
      environment.insert(QString::fromStdString(entry.substr(0, equals)),
                         QString::fromStdString(entry.substr(equals + 1)));
    }
    environment.insert("CORVANE_SINGBOX_PATH",
                       QString::fromStdString(service.ServiceFolder() + "/sing-box.exe"));
    environment.insert("CORVANE_XRAY_PATH",
                       QString::fromStdString(service.ServiceFolder() + "/xray.exe"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(CORVANE_PROTOCOL_TEST_DRIVER,
                 {QString::fromStdString(api::CorvaneApiConfig::addressText(backend.baseUrl())),
                  appSupport.path(), backend.baseUrl("/__down").toString(),
                  CORVANE_VPN_BRIDGE_PLUGIN, mode});
    ASSERT_TRUE(child->waitForStarted(10000));
  }
  // The child's next line that starts with `prefix`; empty after the limit.
  QString waitForLine(const QString &prefix, int limitMs = 60000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < limitMs) {
      while (child->canReadLine()) {
        const QString line = QString::fromUtf8(child->readLine()).trimmed();
        seen << line;
        if (line.startsWith(prefix)) return line;
      }
      if (child->state() == QProcess::NotRunning) return {};
      child->waitForReadyRead(200);
    }
    return {};
  }
  // Starts the test in a child and waits for its first tunnel to be up and measured.
  QString runUntilProbing() {
    launch("run");
    const QString probing = waitForLine("probing ");
    EXPECT_FALSE(probing.isEmpty()) << seen.join(" / ").toStdString();
    EXPECT_FALSE(liveTunnels(service.ServiceFolder()).empty()) << "a test tunnel is up";
    return probing.mid(QStringLiteral("probing ").size());
  }
  // A new start of the application: its answer after the start-up recovery.
  QString restart() {
    launch("recover");
    const QString line = waitForLine("stage=");
    child->waitForFinished(20000);
    return line;
  }
  bool waitForNoTunnel(int limitMs = 15000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!liveTunnels(service.ServiceFolder()).empty()) {
      if (elapsed.elapsed() > limitMs) return false;
      QThread::msleep(50);
    }
    return true;
  }

  service::testing::ServiceProcess service;
  api::testing::FakeBackend backend;
  std::unique_ptr<ProtocolTestBackend> tests;
  QTemporaryDir appSupport;
  std::unique_ptr<QProcess> child;
  QStringList seen;
  std::string heldSlug;
};

// Killed while the test tunnel is up: the tunnel outlives the process (the service keeps it),
// and the next start stops it before anything uses the snapshot, then forgets the marker.
TEST_F(ProtocolTestRecoveryTest, AKilledRunsTunnelIsStoppedAtTheNextStart) {
  const QString tunnel = runUntilProbing();
  ASSERT_FALSE(tunnel.isEmpty());
  ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
  ASSERT_TRUE(child->waitForFinished(5000));
  EXPECT_FALSE(liveTunnels(service.ServiceFolder()).empty()) << "the killed run left its tunnel";

  EXPECT_EQ(restart(), "stage=disconnected marker=none") << seen.join(" / ").toStdString();
  EXPECT_TRUE(liveTunnels(service.ServiceFolder()).empty());
}

// The same with the tunnel of a child engine: the next start's plugin asks sing-box, finds the
// test tunnel still up, and the recovery stops it.
TEST_F(ProtocolTestRecoveryTest, AKilledRunsSingBoxTunnelIsStoppedAtTheNextStart) {
  heldSlug = "vless";
  launch("run");
  // WireGuard goes first and ends; the run then holds on VLESS, whose tunnel sing-box runs.
  const auto singBoxUp = [&] {
    for (const std::string &tunnel : liveTunnels(service.ServiceFolder())) {
      if (tunnel.rfind("sing-box.exe ", 0) == 0) return true;
    }
    return false;
  };
  for (int line = 0; line < 8 && !(tests->currentSlug() == "vless" && singBoxUp()); ++line) {
    ASSERT_FALSE(waitForLine("probing ").isEmpty()) << seen.join(" / ").toStdString();
  }
  ASSERT_TRUE(singBoxUp()) << seen.join(" / ").toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
  ASSERT_TRUE(child->waitForFinished(5000));
  const std::vector<std::string> left = liveTunnels(service.ServiceFolder());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("sing-box.exe ", 0), 0u) << left[0];

  EXPECT_EQ(restart(), "stage=disconnected marker=none") << seen.join(" / ").toStdString();
  EXPECT_TRUE(liveTunnels(service.ServiceFolder()).empty());
}

// Closed while the test runs: the quit request itself is refused, the process ending anyway
// takes the test tunnel down, and the next start only forgets the marker.
TEST_F(ProtocolTestRecoveryTest, AnApplicationClosedMidRunLeavesNoTunnel) {
  ASSERT_FALSE(runUntilProbing().isEmpty());
  child->write("quit\n");
  EXPECT_EQ(waitForLine("quit "), "quit cancel");
  ASSERT_TRUE(child->waitForFinished(20000));
  EXPECT_TRUE(waitForNoTunnel()) << liveTunnels(service.ServiceFolder()).front();

  EXPECT_EQ(restart(), "stage=disconnected marker=none") << seen.join(" / ").toStdString();
  EXPECT_TRUE(liveTunnels(service.ServiceFolder()).empty());
}

}  // namespace
}  // namespace corvane::ui::testing
