#pragma once

// A few threads of one's own for fanning out a large piece of work and joining it again.
// The work is often started from a task of the global thread pool, and waiting there for
// other global-pool tasks deadlocks once the pool is full; these threads are the group's
// alone, and a thread that waits on the group runs queued tasks meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::api {

class WorkerGroup {
 public:
  // `threads` workers besides the threads that wait; none runs everything on the waiter.
  explicit WorkerGroup(size_t threads);
  // Runs what is still queued, then joins the workers.
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup &) = delete;
  WorkerGroup &operator=(const WorkerGroup &) = delete;

  // The workers worth starting for work of `items` pieces: the machine's cores, at most
  // eight counting the caller, and none for small work.
  static size_t threadsFor(size_t items, size_t itemsPerThread);

  // Queued tasks run in order; an urgent one goes before those already queued.
  void submit(std::function<void()> task, bool urgent = false);

  // Runs queued tasks on the calling thread until `pending` is zero. The tasks that count
  // it down must be submitted to this group.
  void helpUntil(const std::atomic<size_t> &pending);
  // Until nothing is queued or running; rethrows the first error a task raised.
  void finish();

 private:
  bool runOne(std::unique_lock<std::mutex> &lock);
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::api
