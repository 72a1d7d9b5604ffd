// The desktop program's stand-in for the service-manager tests: loads vpn_bridge_plugin.dll
// from its own folder as the runner does, asks it what the app asks at start and on the kill
// switch, and writes one line per answer to the file its one argument names. As the
// registered program it is, it also asks the service for a tunnel and reads the filters'
// state straight from it.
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

// The service's answer to one request, as "ok <text>" or "error <reason>".
std::string Request(corvane::manager_pipe::ManagerCommand command, const std::string &payload,
                    std::uint32_t openDeadlineMillis) {
  std::string reply;
  std::string error;
  if (!corvane::plugin::DefaultTunnelServiceClient().SendTunnelServiceRequest(
          command, payload, &reply, error, openDeadlineMillis)) {
    return "error " + error;
  }
  return "ok " + reply;
}

// The filters' state as the service reports it. The service arms on a thread of its own, so
// when `untilInstalled`, the state is read again for up to ten seconds until it says so.
std::string FiltersState(bool untilInstalled) {
  using corvane::manager_pipe::ManagerCommand;
  for (int attempt = 0;; ++attempt) {
    std::string state =
        Request(ManagerCommand::KillSwitchStatus, "", corvane::plugin::kStatusOpenDeadlineMillis);
    if (state.starts_with("ok ")) state.erase(0, 3);
    if (!untilInstalled || state != "absent" || attempt == 100) return state;
    Sleep(100);
  }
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
  auto setKillSwitch = [&](bool enabled) {
    EncodableMap arguments;
    if (enabled) arguments.set("killSwitch", EncodableValue(true));
    return Outcome(Invoke(*engine, *app, "setKillSwitch", EncodableValue(std::move(arguments))));
  };
  // On with no tunnel wanted: stored, nothing blocked yet.
  std::fprintf(out, "kill switch on: %s\n", setKillSwitch(true).c_str());
  std::fprintf(out, "filters with no tunnel wanted: %s\n", FiltersState(false).c_str());
  // A start the service cannot carry out (no engine document): the tunnel is wanted all the
  // same, and stays disconnected.
  std::fprintf(out, "tunnel start: %s\n",
               Request(corvane::manager_pipe::ManagerCommand::SingBoxStart, "",
                       corvane::plugin::kStartOpenDeadlineMillis)
                   .c_str());
  std::fprintf(out, "filters after the failed start: %s\n", FiltersState(false).c_str());
  std::fprintf(out, "kill switch on again: %s\n", setKillSwitch(true).c_str());
  std::fprintf(out, "filters with a tunnel wanted: %s\n", FiltersState(true).c_str());
  std::fprintf(out, "kill switch off: %s\n", setKillSwitch(false).c_str());
  std::fprintf(out, "filters with the switch off: %s\n", FiltersState(false).c_str());
  // On once more for the tunnel still wanted, then the user's own stop lifts the block.
  std::fprintf(out, "kill switch on once more: %s\n", setKillSwitch(true).c_str());
  std::fprintf(out, "filters wanted once more: %s\n", FiltersState(true).c_str());
  std::fprintf(out, "user's stop: %s\n",
               Request(corvane::manager_pipe::ManagerCommand::SingBoxStop, "",
                       corvane::plugin::kStopOpenDeadlineMillis)
                   .c_str());
  std::fprintf(out, "filters after the user's stop: %s\n", FiltersState(false).c_str());
  engine.reset();
  std::fclose(out);
  return 0;
}
