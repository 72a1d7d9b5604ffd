#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "embedder/task_runner.h"

namespace corvane::embedder {

// A task runner that runs its tasks only when its owner asks, on the owner's
// thread: the application's dispatcher in tests and tools without Qt.
class QueuedTaskRunner : public TaskRunner {
 public:
  bool post(std::function<void()> task) override;

  // Runs the queued tasks, and those they post, until none is left; returns
  // how many ran.
  std::size_t runPending();
  // Runs tasks as they arrive until `done` holds (checked after each task and
  // before waiting) or `timeout` passes; returns whether `done` holds.
  bool runUntil(const std::function<bool()> &done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Refuses later posts, as a runner of a closed application does.
  void close();
  std::size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

}  // namespace corvane::embedder
