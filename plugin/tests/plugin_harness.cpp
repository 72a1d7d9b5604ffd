/*
 * Sets up the plugin on a real embedder engine whose platform thread does the work, while the test
 * thread plays the application by pumping a queued task runner. The constructor fills `services`
 * with fakes and temporary paths; tests change them before Register passes them on. Answers and
 * events reach the test only when Call or Settle runs the application's queue. Shutdown ends the
 * plugin while the fakes it points to still exist.
 */
#include "plugin/tests/plugin_harness.h"

#include <fstream>
#include <future>
#include <iterator>

#include "native/files.h"
#include "native/recording/fixed_network_adapter_class.h"

namespace corvane::plugin::testing {

// Ties one callback to the life of its subscription. The destructor takes the owner's mutex, so it
// waits for a running Fire, and the callback cannot be run afterwards. The owner has to outlive
// it.
class FakeSubscription final : public native::InterfaceChangeSubscription {
 public:
  FakeSubscription(FakeInterfaceChanges &owner,
                   std::shared_ptr<native::InterfaceChangeCallback> callback)
      : owner_(owner), callback_(std::move(callback)) {}
  ~FakeSubscription() override {
    std::lock_guard lock(owner_.mutex_);
    // Compares pointers, not callables, so two subscriptions made with the same function stay
    // separate entries.
    std::erase(owner_.callbacks_, callback_);
  }

 private:
  FakeInterfaceChanges &owner_;
  std::shared_ptr<native::InterfaceChangeCallback> callback_;
};

std::unique_ptr<native::InterfaceChangeSubscription>
FakeInterfaceChanges::SubscribeInterfaceChanges(native::InterfaceChangeCallback callback,
                                                native::ErrorCode &error) {
  // Decided before anything is counted, so a refused attempt leaves `subscriptions` as it was.
  if (refuseWith != 0) {
    error = refuseWith;
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  ++subscriptions;
  auto shared = std::make_shared<native::InterfaceChangeCallback>(std::move(callback));
  callbacks_.push_back(shared);
  return std::make_unique<FakeSubscription>(*this, shared);
}

void FakeInterfaceChanges::Fire() {
  // Held while the callbacks run, as a cancel waits for a running callback.
  std::lock_guard lock(mutex_);
  // A callback that subscribes, or drops its own subscription, would lock the same non-recursive
  // mutex again on this thread.
  for (const auto &callback : callbacks_)
    (*callback)(nullptr, native::InterfaceChangeType::Changed);
}

// Falls again as subscriptions are destroyed, while `subscriptions` keeps the total granted.
int FakeInterfaceChanges::Active() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(callbacks_.size());
}

// Members initialise in declaration order: `root` and `app` stand before `engine` and `pipePath`
// in the class, so both are ready for these initialisers.
PluginHarness::PluginHarness(std::string pipe, embedder::Engine::Options options)
    : engine(std::make_unique<embedder::Engine>(app, options)),
      pipePath(pipe.empty() ? root.Child("no-service/pipe") : std::move(pipe)) {
  environment.Set("CORVANE_APP_DATA_DIR", root.Child("AppData"));
  environment.Set("PATH", root.Child("bin"));
  executablePath = root.Child("Runner/CorvaneVPN.exe");
  runKey = native::CreateRunKey(environment);
  // These are plain pointers to harness members, so the harness must outlive the plugin.
  services.connector = &connector;
  services.tickClock = &tickClock;
  services.pipePath = pipePath;
  services.environment = &environment;
  services.executablePath = executablePath;
  services.runKey = runKey.get();
  services.adapters = &adapters;
  services.interfaceChanges = &interfaceChanges;
  // Reads the atomic at each call, so a test moves the time by assigning `now`.
  services.epochMillis = [this] { return now.load(); };
  services.windowsVersion = [] { return WindowsVersion{10, 0, 0}; };
  services.generateKeyPair = [] { return GenerateWireGuardKeyPair(); };
  services.sendWarmUpRequest = [](const std::string &) {};
  services.openVpn = CoreOpenVpnChecks(std::make_shared<native::FixedNetworkAdapterClass>());
}

// `engine` is declared before most fakes and would be destroyed after them; shutting down first
// keeps the plugin from outliving what it points to.
PluginHarness::~PluginHarness() {
  Shutdown();
}

void PluginHarness::Register() {
  engine->registerPlugins([this](embedder::PluginRegistrar &registrar) {
    VpnBridgePlugin::RegisterWithRegistrar(registrar, services);
  });
  Settle();
}

void PluginHarness::Shutdown() {
  // The engine is kept, so a test's own Shutdown followed by the destructor reaches
  // `engine->shutdown()` twice.
  if (!engine) return;
  engine->shutdown();
  app->runPending();
}

void PluginHarness::Settle() {
  // Each round waits for the platform thread to reach a marker task, then runs what it sent back.
  // Repeating covers application tasks that post to the platform thread again. A refused post ends
  // the wait, and calling this from the platform thread would block on itself.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> done;
    if (!engine->platformThread().post([&] { done.set_value(); })) return;
    done.get_future().wait();
    app->runPending();
  }
}

Answer PluginHarness::Call(const std::string &method, EncodableValue arguments) {
  // Shared with the handlers, so a reply arriving after the wait has given up still writes to live
  // memory. On a timeout the test is marked failed and the kind stays None.
  auto answer = std::make_shared<Answer>();
  embedder::MethodChannel(engine->appMessenger(), "vpn_platform")
      .invokeMethod(method, std::move(arguments),
                    std::make_unique<embedder::MethodResultFunctions>(
                        [answer](const EncodableValue &value) {
                          answer->kind = Answer::Kind::Success;
                          answer->value = value;
                        },
                        [answer](const embedder::MethodError &error) {
                          answer->kind = Answer::Kind::Error;
                          answer->code = error.code;
                          answer->message = error.message;
                        },
                        [answer] { answer->kind = Answer::Kind::NotImplemented; }));
  EXPECT_TRUE(
      app->runUntil([&] { return answer->kind != Answer::Kind::None; }, std::chrono::seconds(60)))
      << method;
  return *answer;
}

// A missing file reads as an empty string.
std::string PluginHarness::ReadStateFile() const {
  std::ifstream file(StateFilePath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void PluginHarness::WriteStateFile(const std::string &content) const {
  std::error_code error;
  native::EnsureFolderTree(root.Child("AppData/CorvaneVPN"), error);
  std::ofstream(StateFilePath(), std::ios::binary) << content;
}

EventRecorder::EventRecorder(PluginHarness &harness, const std::string &channel)
    : harness_(harness), client_(harness.engine->appMessenger(), channel) {}

void EventRecorder::Listen() {
  client_.listen(
      EncodableValue(),
      {[this](const EncodableValue &event) { events.push_back(event); }, nullptr, nullptr});
  // Makes events sent on listening, such as replayed history, visible as soon as Listen returns.
  harness_.Settle();
}

EncodableValue ProfileArguments(const std::string &protocol, const std::string &rawConfig,
                                bool killSwitch, const std::string &id) {
  // City and country reappear in the expected log lines of the connect tests, so they change
  // together.
  EncodableMap profile{{"id", id},
                       {"name", "Frankfurt 1"},
                       {"protocol", protocol},
                       {"country", "Germany"},
                       {"city", "Frankfurt"},
                       {"rawConfig", rawConfig}};
  return EncodableValue(EncodableMap{{"profile", profile}, {"killSwitch", killSwitch}});
}

// Null when the key is absent; otherwise it points into `map` and lives no longer than it.
const EncodableValue *Field(const EncodableValue &map, const char *key) {
  return map.find(key);
}

}  // namespace corvane::plugin::testing
