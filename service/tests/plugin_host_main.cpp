// The desktop program's stand-in for the service-manager tests: loads vpn_bridge_plugin.dll
// from its own folder as the runner does, asks it what the app asks at start and on the kill
// switch, and writes one line per answer to the file its one argument names. It also reads
// the filters' state straight from the service, as the registered program it is.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "embedder/engine.h"
#include "embedder/method_channel.h"
#include "embedder/queued_task_runner.h"
#include "native/paths.h"
#include "native/shared_library.h"
#include "native/win32/wide_text.h"
#include "plugin/pipe_client/tunnel_service_client.h"
#include "plugin/vpn_bridge_plugin_c_api.h"

using corvane::embedder::EncodableMap;
using corvane::embedder::EncodableValue;
namespace embedder = corvane::embedder;
namespace native = corvane::native;

namespace {

struct Answer {
  bool answered = false;
  bool failed = false;
  std::string errorText;
  EncodableValue value;
};

Answer Invoke(embedder::Engine &engine, embedder::QueuedTaskRunner &app, const std::string &method,
              EncodableValue arguments) {
  Answer answer;
  embedder::MethodChannel(engine.appMessenger(), "vpn_platform")
      .invokeMethod(method, std::move(arguments),
                    std::make_unique<embedder::MethodResultFunctions>(
                        [&](const EncodableValue &value) {
                          answer.value = value;
                          answer.answered = true;
                        },
                        [&](const embedder::MethodError &error) {
                          answer.failed = true;
                          answer.errorText = error.message;
                          answer.answered = true;
                        },
                        [&] {
                          answer.failed = true;
                          answer.errorText = "not implemented";
                          answer.answered = true;
                        }));
  if (!app.runUntil([&] { return answer.answered; }, std::chrono::seconds(60))) {
    answer.failed = true;
    answer.errorText = "no answer";
  }
  return answer;
}

std::string Text(const EncodableValue &map, const char *key) {
  const EncodableValue *value = map.isMap() ? map.find(key) : nullptr;
  return value != nullptr && value->isString() ? value->asString() : std::string("(none)");
}

std::string Outcome(const Answer &answer) {
  return answer.failed ? "error " + answer.errorText : "ok";
}

}  // namespace

int wmain(int count, wchar_t **words) {
  if (count != 2) return 2;
  FILE *out = _wfopen(words[1], L"wb");
  if (out == nullptr) return 3;
  const std::string folder = native::ParentDirectory(native::GetModuleFilePath());
  std::string errorText;
  void *library =
      native::LoadSharedLibrary(native::CombinePath(folder, "vpn_bridge_plugin.dll"), errorText);
  auto entry = reinterpret_cast<decltype(&VpnBridgePluginCApiRegisterWithRegistrar)>(
      native::FindSharedLibraryEntry(library, "VpnBridgePluginCApiRegisterWithRegistrar"));
  if (entry == nullptr) {
    std::fprintf(out, "load: %s\n", errorText.c_str());
    std::fclose(out);
    return 4;
  }
  auto app = std::make_shared<embedder::QueuedTaskRunner>();
  auto engine = std::make_unique<embedder::Engine>(app);
  engine->registerPlugins(
      [entry](embedder::PluginRegistrar &registrar) { entry(registrar.handle()); });

  const Answer runtime = Invoke(*engine, *app, "getRuntimeInfo", EncodableValue());
  std::fprintf(out, "runtime: %s\n", Text(runtime.value, "summary").c_str());
  const Answer snapshot = Invoke(*engine, *app, "getConnectionSnapshot", EncodableValue());
  std::fprintf(out, "stage: %s\n", Text(snapshot.value, "stage").c_str());
  EncodableMap on;
  on.set("killSwitch", EncodableValue(true));
  const Answer enable = Invoke(*engine, *app, "setKillSwitch", EncodableValue(std::move(on)));
  std::fprintf(out, "kill switch on: %s\n", Outcome(enable).c_str());
  std::string filters;
  std::string error;
  if (!corvane::plugin::DefaultTunnelServiceClient().SendTunnelServiceRequest(
          corvane::manager_pipe::ManagerCommand::KillSwitchStatus, "", &filters, error,
          corvane::plugin::kStatusOpenDeadlineMillis)) {
    filters = "error " + error;
  }
  std::fprintf(out, "filters: %s\n", filters.c_str());
  const Answer disable = Invoke(*engine, *app, "setKillSwitch", EncodableValue(EncodableMap{}));
  std::fprintf(out, "kill switch off: %s\n", Outcome(disable).c_str());
  engine.reset();
  std::fclose(out);
  return 0;
}
