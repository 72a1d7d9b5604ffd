#pragma once

// A few threads for fanning out a large piece of work and joining it again. The work is
// often started from a task of the global thread pool, and waiting there for other
// global-pool tasks deadlocks once the pool is full; these threads serve the groups alone,
// and a thread that waits on a group runs that group's queued tasks meanwhile, so a group
// finishes even when every thread is busy elsewhere.
//
// The threads are the process's: started the first time a group wants them and kept until
// exit, so that no decode pays for starting threads or for their first touch of memory.
// Each group keeps its own tasks, count and first error, so groups used at the same time
// from several threads never wait for each other's work.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace corvane::api {

class WorkerGroup {
 public:
  // At most `threads` of the shared threads run the group's tasks at once, besides the
  // threads that wait; none runs everything on the waiter.
  explicit WorkerGroup(size_t threads);
  // Runs what is still queued, then waits for what is running.
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup &) = delete;
  WorkerGroup &operator=(const WorkerGroup &) = delete;

  // The workers worth using for work of `items` pieces: the machine's cores, at most
  // twelve counting the caller, and none for small work: on a machine of fifteen, a
  // 5,000-server refresh reached the page about 3 ms sooner on twelve than on eight.
  static size_t threadsFor(size_t items, size_t itemsPerThread);

  // Queued tasks run in order; an urgent one goes before those already queued.
  void submit(std::function<void()> task, bool urgent = false);

  // Runs queued tasks on the calling thread until `pending` is zero. The tasks that count
  // it down must be submitted to this group.
  void helpUntil(const std::atomic<size_t> &pending);
  // Until nothing is queued or running; rethrows the first error a task raised.
  void finish();

 private:
  friend class SharedWorkers;

  // Guarded by the shared threads' lock.
  size_t limit_ = 0;
  size_t queued_ = 0;
  size_t running_ = 0;
  size_t runningShared_ = 0;
  std::exception_ptr error_;
};

// A group of one shared thread for the process's work that nobody waits for.
WorkerGroup &backgroundWorkers();

// Frees `value` on the background worker: freeing what a large decode leaves behind (the
// records and indexes of thousands of servers) held its answer back by 2-3 ms.
template <typename T>
void freeInBackground(T value) {
  auto owned = std::make_shared<T>(std::move(value));
  backgroundWorkers().submit([owned = std::move(owned)]() mutable { owned.reset(); });
}

}  // namespace corvane::api
