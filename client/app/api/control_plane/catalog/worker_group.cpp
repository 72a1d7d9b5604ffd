#include "client/app/api/control_plane/catalog/worker_group.h"

#include <algorithm>
#include <utility>

namespace corvane::api {

WorkerGroup::WorkerGroup(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerGroup::~WorkerGroup() {
  {
    std::unique_lock lock(mutex_);
    while (runOne(lock)) {
    }
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread &thread : threads_) thread.join();
}

size_t WorkerGroup::threadsFor(size_t items, size_t itemsPerThread) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t wanted = itemsPerThread == 0 ? 1 : items / itemsPerThread;
  return std::min({cores, size_t{8}, std::max<size_t>(1, wanted)}) - 1;
}

void WorkerGroup::submit(std::function<void()> task, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (urgent) {
      queue_.push_front(std::move(task));
    } else {
      queue_.push_back(std::move(task));
    }
  }
  changed_.notify_one();
}

bool WorkerGroup::runOne(std::unique_lock<std::mutex> &lock) {
  if (queue_.empty()) return false;
  std::function<void()> task = std::move(queue_.front());
  queue_.pop_front();
  ++running_;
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
  --running_;
  if (error && !error_) error_ = error;
  changed_.notify_all();
  return true;
}

void WorkerGroup::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (!runOne(lock) && stopping_) return;
  }
}

void WorkerGroup::helpUntil(const std::atomic<size_t> &pending) {
  std::unique_lock lock(mutex_);
  while (pending.load() != 0) {
    if (!runOne(lock)) {
      changed_.wait(lock, [&] { return pending.load() == 0 || !queue_.empty(); });
    }
  }
}

void WorkerGroup::finish() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (runOne(lock)) continue;
    if (running_ == 0) break;
    changed_.wait(lock, [this] { return !queue_.empty() || running_ == 0; });
  }
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace corvane::api
