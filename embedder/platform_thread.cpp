/*
 * Runs posted closures on one worker thread: post() appends to queue_ under mutex_ and signals
 * wake_, and run() moves out the front task and calls it unlocked, so a task can itself post.
 * stop() sets stopping_ under the same mutex, then joins.
 */
#include "embedder/platform_thread.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include <pthread.h>

namespace corvane::embedder {

PlatformThread::PlatformThread(std::string name) : name_(std::move(name)) {
  // Started once the members are constructed, because run() uses the mutex, queue and flag at
  // once.
  thread_ = std::thread([this] { run(); });
  // Linux limits thread names to 15 characters.
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

PlatformThread::~PlatformThread() {
  stop();
}

bool PlatformThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool PlatformThread::isCurrentThread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void PlatformThread::stop() {
  // Joining from the thread itself could not finish. Checked before stopping_ is set, so a refused
  // call changes nothing.
  if (isCurrentThread()) throw std::logic_error("the platform thread cannot stop itself");
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PlatformThread::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here implies stopping_; while tasks are left, the loop runs them first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception &e) {
      std::cerr << name_ << " thread: task failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << name_ << " thread: task failed\n";
    }
    // Destroyed here, outside the lock: what the task owned may post again.
    task = nullptr;
  }
}

}  // namespace corvane::embedder
