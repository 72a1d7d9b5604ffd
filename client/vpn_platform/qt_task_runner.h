#pragma once

#include <functional>
#include <memory>

#include "embedder/task_runner.h"

class QObject;

namespace corvane::platform {

// The app's dispatcher for the channel link: work posted from any thread runs
// on the thread that created the runner (the Qt thread), in posting order,
// from its event loop. Once the runner is destroyed, or the application object
// it was made under, posts are refused and queued work is dropped unrun.
class QtTaskRunner : public embedder::TaskRunner {
 public:
  QtTaskRunner();
  ~QtTaskRunner() override;
  QtTaskRunner(const QtTaskRunner &) = delete;
  QtTaskRunner &operator=(const QtTaskRunner &) = delete;

  bool post(std::function<void()> task) override;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace corvane::platform
