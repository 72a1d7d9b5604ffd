#pragma once

// The whole application over a scripted platform and the fake backend on 127.0.0.1, in a
// temporary folder, on a fake clock that the waits below move.

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/servers/probe_process_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::app::testing {

inline constexpr const char *kGuestBootstrap = "/api/v1/guest/bootstrap";
inline constexpr const char *kAccessSummary = "/api/v1/access/summary";

// Pings nothing: every probe answers that the host did not reply.
class SilentProbeRunner final : public home::ProbeProcessRunner {
 public:
  int runs = 0;
  QCoro::Task<home::ProbeProcessResult> run(std::string, std::vector<std::string>,
                                            std::chrono::milliseconds) override {
    ++runs;
    co_return home::ProbeProcessResult{};
  }
};

class AppFixture {
 public:
  QTemporaryDir folder;
  api::testing::FakeBackend backend;
  std::shared_ptr<api::testing::FakeClock> clock = std::make_shared<api::testing::FakeClock>();
  std::shared_ptr<home::testing::FakeVpnPlatform> platform =
      std::make_shared<home::testing::FakeVpnPlatform>();
  std::shared_ptr<SilentProbeRunner> probes = std::make_shared<SilentProbeRunner>();
  int exits = 0;
  std::unique_ptr<AppComposition> app;

  AppEnvironment environment() {
    AppEnvironment env;
    env.platform = platform;
    env.clock = clock;
    env.appSupportFolder = folder.path().toStdString();
    env.builtApiConfig = [this] { return api::testing::configFor({&backend}); };
    env.clientMetadata = [] { return api::testing::testMetadata(); };
    env.addressEchoServices = {backend.baseUrl("/echo")};
    env.probeRunner = probes;
    env.deviceLocales = [] { return std::vector<AppLocale>{AppLocale::fromTag("en-US")}; };
    env.exitApplication = [this] { ++exits; };
    return env;
  }

  void create() { app = std::make_unique<AppComposition>(environment()); }

  // Spins the event loop until the condition holds, moving the fake clock by `step` each
  // turn (none: only real work such as HTTP goes on); false when it did not within the
  // real-time limit.
  bool waitUntil(const std::function<bool()> &condition,
                 std::chrono::milliseconds step = std::chrono::milliseconds(0),
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
      if (elapsed.elapsed() > limit.count()) return false;
      // A few real milliseconds per turn, so requests to the backend keep pace with the
      // fake time their limits are measured in.
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
      if (step.count() > 0) clock->advance(step);
    }
    return true;
  }
};

}  // namespace corvane::app::testing
