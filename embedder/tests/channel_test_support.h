#pragma once

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "embedder/engine.h"
#include "embedder/method_result.h"
#include "embedder/queued_task_runner.h"

namespace corvane::embedder::testing_support {

// What a caller heard back, and on which thread.
struct Outcome {
  enum class Kind { None, Success, Error, NotImplemented };
  Kind kind = Kind::None;
  EncodableValue value;
  MethodError error;
  std::thread::id thread;
};

inline std::unique_ptr<MethodResult> Record(std::shared_ptr<Outcome> outcome) {
  return std::make_unique<MethodResultFunctions>(
      [outcome](const EncodableValue &value) {
        outcome->kind = Outcome::Kind::Success;
        outcome->value = value;
        outcome->thread = std::this_thread::get_id();
      },
      [outcome](const MethodError &error) {
        outcome->kind = Outcome::Kind::Error;
        outcome->error = error;
        outcome->thread = std::this_thread::get_id();
      },
      [outcome] {
        outcome->kind = Outcome::Kind::NotImplemented;
        outcome->thread = std::this_thread::get_id();
      });
}

// An engine whose application side is the test's own thread.
class EngineFixture {
 public:
  EngineFixture() : app(std::make_shared<QueuedTaskRunner>()), engine(app) {}

  // Runs `fn` on the platform thread and waits for it.
  void onPlatform(std::function<void()> fn) {
    std::promise<void> done;
    engine.platformThread().post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Waits until everything queued on the platform thread so far has run.
  void syncPlatform() {
    onPlatform([] {});
  }

  bool waitFor(const std::shared_ptr<Outcome> &outcome) {
    return app->runUntil([&] { return outcome->kind != Outcome::Kind::None; });
  }

  std::shared_ptr<QueuedTaskRunner> app;
  Engine engine;
};

}  // namespace corvane::embedder::testing_support
