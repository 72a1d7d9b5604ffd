#pragma once

#include <functional>

namespace corvane::embedder {

// Somewhere to run work later: the platform thread, or the application's own
// thread (a Qt build posts to its event loop). Tasks posted from one thread
// run in the order posted.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // False when the runner no longer accepts work; the task is then dropped
  // (destroyed) before this returns.
  virtual bool post(std::function<void()> task) = 0;
};

}  // namespace corvane::embedder
