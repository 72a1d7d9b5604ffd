#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "embedder/engine.h"
#include "embedder/event_channel_client.h"
#include "embedder/method_channel.h"
#include "embedder/queued_task_runner.h"
#include "native/paths.h"
#include "native/pipe_client.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/run_key.h"
#include "native/temporary_folder.h"
#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin::testing {

using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;

// What the application heard back from one call.
struct Answer {
  enum class Kind { None, Success, Error, NotImplemented };
  Kind kind = Kind::None;
  EncodableValue value;
  std::string code;
  std::string message;
};

// An adapter listing the test writes; fails with `error` when set.
class FakeAdapters final : public native::AdapterAddressesSource {
 public:
  native::ErrorCode ListAdapterAddresses(std::vector<native::AdapterAddresses> &out) override {
    std::lock_guard lock(mutex);
    ++listings;
    out = adapters;
    return error;
  }
  std::mutex mutex;
  std::vector<native::AdapterAddresses> adapters;
  native::ErrorCode error = 0;
  int listings = 0;
};

// Interface changes the test fires from a thread of its own.
class FakeInterfaceChanges final : public native::NetworkInterfaces {
 public:
  std::vector<native::NetworkInterface> ListInterfaces() override { return {}; }
  std::optional<native::NetworkInterface> GetInterface(std::uint64_t) override {
    return std::nullopt;
  }
  std::unique_ptr<native::InterfaceChangeSubscription> SubscribeInterfaceChanges(
      native::InterfaceChangeCallback callback, native::ErrorCode &error) override;

  // Runs every live subscription's callback, as the system's thread would.
  void Fire();
  int Active();

  native::ErrorCode refuseWith = 0;
  int subscriptions = 0;

 private:
  friend class FakeSubscription;
  std::mutex mutex_;
  std::vector<std::shared_ptr<native::InterfaceChangeCallback>> callbacks_;
};

// The plugin in a real engine: a private roaming app-data root, a pipe path
// (none answers unless a test starts the service there), a manual tick clock
// for the pipe's deadlines, and fakes for the network.
class PluginHarness {
 public:
  explicit PluginHarness(std::string pipePath = {}, embedder::Engine::Options options = {});
  ~PluginHarness();

  // Registers through the plugin's C entry point semantics, with these services.
  void Register();
  // Destroys the plugin as the engine's shutdown does.
  void Shutdown();

  Answer Call(const std::string &method, EncodableValue arguments = EncodableValue());
  // Runs the application's queue until nothing more arrives from the platform thread.
  void Settle();

  std::string StateFilePath() const { return root.Child("AppData/CorvaneVPN/windows_state.txt"); }
  std::string ReadStateFile() const;
  void WriteStateFile(const std::string &content) const;

  native::TemporaryFolder root{"corvane-plugin"};
  std::shared_ptr<embedder::QueuedTaskRunner> app = std::make_shared<embedder::QueuedTaskRunner>();
  std::unique_ptr<embedder::Engine> engine;
  native::MapEnvironment environment;
  native::SystemPipeConnector connector;
  native::ManualClock tickClock;
  std::unique_ptr<native::RunKey> runKey;
  FakeAdapters adapters;
  FakeInterfaceChanges interfaceChanges;
  std::atomic<std::int64_t> now{1'700'000'000'000};
  std::string pipePath;
  std::string executablePath;
  PluginServices services;
};

// Listens on one event channel and keeps what arrives.
class EventRecorder {
 public:
  EventRecorder(PluginHarness &harness, const std::string &channel);
  void Listen();
  void Cancel() { client_.cancel(); }
  std::vector<EncodableValue> events;

 private:
  PluginHarness &harness_;
  embedder::EventChannelClient client_;
};

// A profile map as the application's VpnProfile.toMap writes it.
EncodableValue ProfileArguments(const std::string &protocol, const std::string &rawConfig,
                                bool killSwitch = false, const std::string &id = "profile-1");

const EncodableValue *Field(const EncodableValue &map, const char *key);

}  // namespace corvane::plugin::testing
