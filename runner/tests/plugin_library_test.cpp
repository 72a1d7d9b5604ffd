/*
 * Loads the bridge plugin as a real shared library, registers it with an engine and checks that a
 * platform call succeeds after registration but is unimplemented before it and after shutdown. The
 * calls are asynchronous; callPlatform turns each into a plain return value by running the Qt
 * event loop until a reply arrives. Load failures are checked through the error text, which has to
 * name what was missing.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "embedder/method_channel.h"
#include "native/temporary_folder.h"
#include "runner/plugin_library.h"

namespace corvane::runner {
namespace {

using embedder::EncodableValue;

enum class Answer { None, Success, Error, NotImplemented };

// Sends one call without arguments and reports which of the three reply callbacks ran. None means
// that no reply came in time, and value is written only on success.
Answer callPlatform(embedder::Engine &engine, const std::string &method,
                    EncodableValue *value = nullptr) {
  Answer answer = Answer::None;
  embedder::MethodChannel(engine.appMessenger(), "vpn_platform")
      .invokeMethod(method, EncodableValue(),
                    std::make_unique<embedder::MethodResultFunctions>(
                        [&](const EncodableValue &result) {
                          if (value != nullptr) *value = result;
                          answer = Answer::Success;
                        },
                        [&](const embedder::MethodError &) { answer = Answer::Error; },
                        [&] { answer = Answer::NotImplemented; }));
  // The loop keeps processing events instead of blocking, so a reply that is posted to this thread
  // can still be delivered. The 5000 ms limit turns a lost reply into a failed expectation rather
  // than a hung test.
  QElapsedTimer timer;
  timer.start();
  while (answer == Answer::None && timer.elapsed() < 5000) QCoreApplication::processEvents();
  return answer;
}

// The plugin's roots point into a private folder while a test runs.
class PluginLibraryTest : public ::testing::Test {
 protected:
  // The final 1 replaces a value already in the environment, so a developer's own settings cannot
  // leak into the test.
  void SetUp() override {
    ::setenv("CORVANE_PIPE_DIR", folder.Child("pipe").c_str(), 1);
    ::setenv("CORVANE_APP_DATA_DIR", folder.Child("AppData").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CORVANE_PIPE_DIR");
    ::unsetenv("CORVANE_APP_DATA_DIR");
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the variables never
  // outlive the folder they name.
  native::TemporaryFolder folder{"corvane-shell-runner"};
};

TEST_F(PluginLibraryTest, TheSharedLibraryRegistersThePluginAndTheEngineTearsItDown) {
  std::string error;
  // Declared before the engine, so it is destroyed after it: locals go in reverse order.
  std::unique_ptr<PluginLibrary> library = PluginLibrary::load(CORVANE_VPN_BRIDGE_PLUGIN, error);
  ASSERT_NE(library, nullptr) << error;

  auto appThread = std::make_shared<platform::QtTaskRunner>();
  embedder::Engine engine(appThread);
  // Before registration nobody answers the platform channel.
  EXPECT_EQ(callPlatform(engine, "getCapabilities"), Answer::NotImplemented);
  ASSERT_TRUE(library->registerWith(engine));
  EncodableValue capabilities;
  ASSERT_EQ(callPlatform(engine, "getCapabilities", &capabilities), Answer::Success);
  const auto *map = capabilities.getIf<embedder::EncodableMap>();
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->contains("supportsLifecycle"));

  engine.shutdown();
  EXPECT_EQ(callPlatform(engine, "getCapabilities"), Answer::NotImplemented);
  // An engine that has shut down must refuse a new registration.
  EXPECT_FALSE(library->registerWith(engine));
}

TEST_F(PluginLibraryTest, AMissingLibraryOrEntryIsReportedByName) {
  struct Case {
    std::string path;
    std::string mentions;
  };
  // The first path does not exist, so opening fails. The second is the system's math library,
  // which opens but lacks the entry point, so the symbol's name is expected instead.
  for (const Case &c : {Case{folder.Child("libnothing.so"), "libnothing.so"},
                        Case{"libm.so.6", "VpnBridgePluginCApiRegisterWithRegistrar"}}) {
    std::string error;
    EXPECT_EQ(PluginLibrary::load(c.path, error), nullptr) << c.path;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  EXPECT_EQ(defaultPluginPath("/opt/corvane"), "/opt/corvane/libvpn_bridge_plugin.so");
}

}  // namespace
}  // namespace corvane::runner
