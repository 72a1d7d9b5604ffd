#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "embedder/task_runner.h"

namespace corvane::embedder {

// One thread with a message queue; any thread may post work to it. Tasks run
// one at a time in the order posted. A task that throws is reported on
// standard error and the thread goes on.
//
// stop() drains: posting is refused from the moment it is called, the tasks
// already queued still run, then the thread is joined. Tasks posted from a
// running task during the drain are refused too, so the drain ends.
class PlatformThread : public TaskRunner {
 public:
  explicit PlatformThread(std::string name = "platform");
  ~PlatformThread() override;
  PlatformThread(const PlatformThread &) = delete;
  PlatformThread &operator=(const PlatformThread &) = delete;

  bool post(std::function<void()> task) override;
  bool isCurrentThread() const;
  // Idempotent. Must not be called from the thread itself.
  void stop();

 private:
  void run();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvane::embedder
