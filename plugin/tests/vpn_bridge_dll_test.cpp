// The plugin as the Windows runner takes it: the DLL loaded from its file, its one export
// found by name and registered into a real engine, answering on its channel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "embedder/engine.h"
#include "embedder/method_channel.h"
#include "embedder/queued_task_runner.h"
#include "native/paths.h"
#include "native/shared_library.h"
#include "plugin/vpn_bridge_plugin_c_api.h"

namespace corvane::plugin {
namespace {

using embedder::EncodableValue;

// Starts from the running module's folder, so the result does not depend on the working directory.
// The file name is a macro that has to be defined when the test is compiled.
std::string PluginPath() {
  return native::CombinePath(native::ParentDirectory(native::GetModuleFilePath()),
                             CORVANE_VPN_BRIDGE_PLUGIN_NAME);
}

// The entry is looked up by its plain C name, so renaming it breaks whoever loads the DLL even
// though everything still compiles.
TEST(VpnBridgeDllTest, ExportsOnlyItsRegistrationEntry) {
  std::string errorText;
  void *library = native::LoadSharedLibrary(PluginPath(), errorText);
  ASSERT_NE(library, nullptr) << PluginPath() << ": " << errorText;
  EXPECT_NE(native::FindSharedLibraryEntry(library, "VpnBridgePluginCApiRegisterWithRegistrar"),
            nullptr);
  // Nothing of the static libraries inside leaks out as an export.
  EXPECT_EQ(native::FindSharedLibraryEntry(library,
                                           "_ZN7corvane6native14ParentDirectoryERKNSt7__"
                                           "cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
}

TEST(VpnBridgeDllTest, TheLoadedPluginAnswersOnItsChannel) {
  std::string errorText;
  void *library = native::LoadSharedLibrary(PluginPath(), errorText);
  ASSERT_NE(library, nullptr) << errorText;
  // The type comes from the header's declaration, so the call follows its signature; the cast
  // itself checks nothing, hence the null check before use.
  auto entry = reinterpret_cast<decltype(&VpnBridgePluginCApiRegisterWithRegistrar)>(
      native::FindSharedLibraryEntry(library, "VpnBridgePluginCApiRegisterWithRegistrar"));
  ASSERT_NE(entry, nullptr);

  auto app = std::make_shared<embedder::QueuedTaskRunner>();
  auto engine = std::make_unique<embedder::Engine>(app);
  // The exported function takes the C handle, not the C++ registrar object.
  engine->registerPlugins(
      [entry](embedder::PluginRegistrar &registrar) { entry(registrar.handle()); });
  // All three handlers set this, so an error or a missing method ends the wait at once and then
  // fails on the absent map key, not on the timeout.
  bool answered = false;
  EncodableValue reply;
  embedder::MethodChannel(engine->appMessenger(), "vpn_platform")
      .invokeMethod(
          "getCapabilities", EncodableValue(),
          std::make_unique<embedder::MethodResultFunctions>(
              [&](const EncodableValue &value) {
                reply = value;
                answered = true;
              },
              [&](const embedder::MethodError &) { answered = true; }, [&] { answered = true; }));
  ASSERT_TRUE(app->runUntil([&] { return answered; }, std::chrono::seconds(60)));
  EXPECT_NE(reply.find("supportsLifecycle"), nullptr) << "getCapabilities answers with its map";
  // Destroyed while the library is still loaded, because tearing down the plugin runs code inside
  // it.
  engine.reset();
}

}  // namespace
}  // namespace corvane::plugin
