#include "client/vpn_platform/qt_task_runner.h"

#include <QMetaObject>

namespace corvane::platform {

QtTaskRunner::QtTaskRunner() : receiver_(new QObject()) {}

QtTaskRunner::~QtTaskRunner() {
  QObject *receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = std::exchange(receiver_, nullptr);
  }
  delete receiver;
}

bool QtTaskRunner::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (receiver_ == nullptr) {
    lock.unlock();
    task = nullptr;
    return false;
  }
  // Queued even when posted from the Qt thread itself, so a reply never runs
  // inside the call that asked for it.
  return QMetaObject::invokeMethod(receiver_, std::move(task), Qt::QueuedConnection);
}

}  // namespace corvane::platform
