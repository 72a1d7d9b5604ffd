/*
 * Holds posted tasks in a mutex-guarded queue until runPending() or runUntil() takes them out one
 * by one on the calling thread. After close(), posts are refused and what was queued is gone.
 */
#include "embedder/queued_task_runner.h"

namespace corvane::embedder {

bool QueuedTaskRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  posted_.notify_all();
  return true;
}

std::size_t QueuedTaskRunner::runPending() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called unlocked, so the task may post; this same call runs what it adds.
    task();
    ++count;
  }
}

bool QueuedTaskRunner::runUntil(const std::function<bool()> &done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // On timeout `done` gets a last check, since its condition may have changed without a post.
      if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void QueuedTaskRunner::close() {
  // Declared outside the lock scope, so dropped tasks are destroyed unlocked and their destructors
  // may call the runner.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

std::size_t QueuedTaskRunner::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace corvane::embedder
