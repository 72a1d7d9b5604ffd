#include "client/app/api/control_plane/catalog/worker_group.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::api {

// The process's worker threads and the queue of every group's tasks.
class SharedWorkers {
 public:
  static SharedWorkers &instance() {
    // Joined at exit, after the last group is gone.
    static SharedWorkers workers;
    return workers;
  }

  ~SharedWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread &thread : threads_) thread.join();
  }

  void join(WorkerGroup &group, size_t threads) {
    std::lock_guard lock(mutex_);
    group.limit_ = threads;
    while (threads_.size() < threads) threads_.emplace_back([this] { work(); });
  }

  void submit(WorkerGroup &group, std::function<void()> task, bool urgent) {
    {
      std::lock_guard lock(mutex_);
      if (urgent) {
        queue_.push_front(Entry{&group, std::move(task)});
      } else {
        queue_.push_back(Entry{&group, std::move(task)});
      }
      ++group.queued_;
    }
    if (group.limit_ > 0) work_.notify_one();
    // Its waiter may be waiting to run it.
    changed_.notify_all();
  }

  // Runs the group's queued tasks on the calling thread until `done` holds.
  template <typename Done>
  void helpUntil(WorkerGroup &group, Done done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
      if (group.queued_ > 0) {
        runFirst(
            lock, [&group](const Entry &entry) { return entry.group == &group; }, false);
        continue;
      }
      changed_.wait(lock, [&] { return done() || group.queued_ > 0; });
    }
  }

  std::exception_ptr takeError(WorkerGroup &group) {
    std::lock_guard lock(mutex_);
    return std::exchange(group.error_, nullptr);
  }

  bool idle(const WorkerGroup &group) const { return group.queued_ == 0 && group.running_ == 0; }

 private:
  struct Entry {
    WorkerGroup *group;
    std::function<void()> task;
  };

  static bool mayShare(const Entry &entry) {
    return entry.group->runningShared_ < entry.group->limit_;
  }

  // Runs the first queued task `eligible` takes, if any; called and returns with the lock held.
  template <typename Eligible>
  bool runFirst(std::unique_lock<std::mutex> &lock, Eligible eligible, bool shared) {
    const auto found = std::find_if(queue_.begin(), queue_.end(), eligible);
    if (found == queue_.end()) return false;
    WorkerGroup &group = *found->group;
    std::function<void()> task = std::move(found->task);
    queue_.erase(found);
    --group.queued_;
    ++group.running_;
    if (shared) ++group.runningShared_;
    lock.unlock();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    // Freed before the count drops: whoever waits may go on to free what it captured.
    task = nullptr;
    lock.lock();
    --group.running_;
    if (shared) --group.runningShared_;
    if (error && !group.error_) group.error_ = error;
    changed_.notify_all();
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (runFirst(lock, mayShare, true)) continue;
      if (stopping_) return;
      work_.wait(lock, [this] {
        return stopping_ || std::any_of(queue_.begin(), queue_.end(), mayShare);
      });
    }
  }

  std::mutex mutex_;
  // Tasks the shared threads may take.
  std::condition_variable work_;
  // A task done or queued, for the groups' waiters.
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

WorkerGroup::WorkerGroup(size_t threads) {
  if (threads > 0) {
    SharedWorkers::instance().join(*this, threads);
  }
}

WorkerGroup::~WorkerGroup() {
  SharedWorkers &workers = SharedWorkers::instance();
  workers.helpUntil(*this, [this, &workers] { return workers.idle(*this); });
}

size_t WorkerGroup::threadsFor(size_t items, size_t itemsPerThread) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t wanted = itemsPerThread == 0 ? 1 : items / itemsPerThread;
  return std::min({cores, size_t{12}, std::max<size_t>(1, wanted)}) - 1;
}

void WorkerGroup::submit(std::function<void()> task, bool urgent) {
  SharedWorkers::instance().submit(*this, std::move(task), urgent);
}

void WorkerGroup::helpUntil(const std::atomic<size_t> &pending) {
  SharedWorkers::instance().helpUntil(*this, [&pending] { return pending.load() == 0; });
}

WorkerGroup &backgroundWorkers() {
  // Finishes what is queued when the process exits, before the shared threads stop.
  static WorkerGroup background(1);
  return background;
}

void WorkerGroup::finish() {
  SharedWorkers &workers = SharedWorkers::instance();
  workers.helpUntil(*this, [this, &workers] { return workers.idle(*this); });
  if (std::exception_ptr error = workers.takeError(*this)) std::rethrow_exception(error);
}

}  // namespace corvane::api
