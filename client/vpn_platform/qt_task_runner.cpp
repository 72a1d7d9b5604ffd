#include "client/vpn_platform/qt_task_runner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <deque>
#include <mutex>

namespace corvane::platform {

// The tasks live here, not in Qt's events. Qt deletes the events it still holds
// at the end of the application while holding its posted-event lock; an event
// that owned a task would then run the task's destructor under that lock, and
// whatever the task owned (a runner, a pending reply) posts or removes events,
// which takes the same lock again. So an event owns nothing but a weak handle,
// and runs the oldest queued task when it is delivered.
struct QtTaskRunner::Queue {
  // Called with the lock held; the caller drops the returned tasks after
  // unlocking, since their destructors may post back into this runner.
  std::deque<std::function<void()>> closeLocked() {
    closed = true;
    return std::exchange(tasks, {});
  }

  void runOldest() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool closed = false;
  // Owned by the runner; null once it is gone.
  QObject *receiver = nullptr;
};

QtTaskRunner::QtTaskRunner() : queue_(std::make_shared<Queue>()) {
  queue_->receiver = new QObject();
  // The application object's end is the last moment the queued work can be
  // dropped outside Qt's lock: its posted events are deleted right after.
  if (QCoreApplication *app = QCoreApplication::instance()) {
    QObject::connect(
        app, &QObject::destroyed, queue_->receiver,
        [weak = std::weak_ptr<Queue>(queue_)] {
          std::shared_ptr<Queue> queue = weak.lock();
          if (!queue) return;
          std::deque<std::function<void()>> dropped;
          {
            std::lock_guard lock(queue->mutex);
            dropped = queue->closeLocked();
          }
        },
        Qt::DirectConnection);
  }
}

QtTaskRunner::~QtTaskRunner() {
  std::deque<std::function<void()>> dropped;
  QObject *receiver;
  {
    std::lock_guard lock(queue_->mutex);
    dropped = queue_->closeLocked();
    receiver = std::exchange(queue_->receiver, nullptr);
  }
  // Discards the events still queued for it; they own nothing.
  delete receiver;
}

bool QtTaskRunner::post(std::function<void()> task) {
  std::unique_lock lock(queue_->mutex);
  if (queue_->closed) {
    lock.unlock();
    task = nullptr;
    return false;
  }
  queue_->tasks.push_back(std::move(task));
  // Queued even when posted from the Qt thread itself, so a reply never runs
  // inside the call that asked for it.
  if (QMetaObject::invokeMethod(
          queue_->receiver,
          [weak = std::weak_ptr<Queue>(queue_)] {
            if (std::shared_ptr<Queue> queue = weak.lock()) queue->runOldest();
          },
          Qt::QueuedConnection)) {
    return true;
  }
  task = std::move(queue_->tasks.back());
  queue_->tasks.pop_back();
  lock.unlock();
  task = nullptr;
  return false;
}

}  // namespace corvane::platform
