#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

#include "embedder/task_runner.h"

namespace corvane::platform {

// The app's dispatcher for the channel link: work posted from any thread runs
// on the thread that created the runner (the Qt thread), in posting order,
// from its event loop. Once the runner is destroyed, posts are refused and
// queued work is dropped unrun.
class QtTaskRunner : public embedder::TaskRunner {
 public:
  QtTaskRunner();
  ~QtTaskRunner() override;
  QtTaskRunner(const QtTaskRunner &) = delete;
  QtTaskRunner &operator=(const QtTaskRunner &) = delete;

  bool post(std::function<void()> task) override;

 private:
  std::mutex mutex_;
  // Owned here; deleting it discards the events still queued for it.
  QObject *receiver_;
};

}  // namespace corvane::platform
