/*
 * Implements the real clock and its timers on top of the standard clocks and QTimer. SystemClock
 * hands out QtTimer handles, and each handle owns one QTimer that it restarts until the whole
 * delay has been armed and waited out. The timers need a running Qt event loop in the thread that
 * starts them. sleep() is built on startTimer(), so it follows whichever clock it is called on.
 */
#include "client/app/api/corvane_clock.h"

#include "client/app/api/async_completer.h"

#include <QTimer>

#include <algorithm>

namespace corvane::api {
namespace {

class QtTimer final : public CorvaneTimer {
 public:
  QtTimer(std::chrono::milliseconds delay, std::function<void()> onFire)
      : timer_(new QTimer),
        remaining_(std::max(delay, std::chrono::milliseconds(0))),
        onFire_(std::make_shared<std::function<void()>>(std::move(onFire))) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The slot holds its own reference to the callback, so the function survives when the call
    // destroys this handle. The captured this is valid because the destructor disconnects the
    // slot.
    QObject::connect(timer_, &QTimer::timeout, timer_, [this, fire = onFire_] {
      // remaining_ counts time not yet armed, so zero here means the last step has just ended.
      if (remaining_.count() > 0) {
        armNextStep();
        return;
      }
      // The handle may be dropped inside the call: touch nothing of it afterwards.
      (*fire)();
    });
    armNextStep();
  }
  ~QtTimer() override {
    timer_->stop();
    QObject::disconnect(timer_, nullptr, nullptr, nullptr);
    // The handle may be dropped from inside the timer's own timeout slot.
    timer_->deleteLater();
  }

 private:
  // QTimer takes a 32-bit interval: a longer delay is waited out in steps.
  static constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

  // A 50-hour delay runs as steps of 24, 24 and 2 hours. A zero delay still arms one step, so the
  // callback comes from the event loop and not from inside the constructor.
  void armNextStep() {
    const std::chrono::milliseconds step = std::min(remaining_, kLongestStep);
    remaining_ -= step;
    timer_->start(step);
  }

  QTimer *timer_;
  std::chrono::milliseconds remaining_;
  std::shared_ptr<std::function<void()>> onFire_;
};

class SystemClock final : public CorvaneClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point monotonicNow() const override {
    return std::chrono::steady_clock::now();
  }
  std::unique_ptr<CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                           std::function<void()> onFire) override {
    return std::make_unique<QtTimer>(delay, std::move(onFire));
  }
};

}  // namespace

std::int64_t CorvaneClock::nowEpochMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

QCoro::Task<> CorvaneClock::sleep(std::chrono::milliseconds delay) {
  AsyncCompleter<> done;
  // The handle must live in the coroutine until the wait ends, since dropping it would stop the
  // timer.
  auto timer = startTimer(delay, [done]() mutable { done.complete(); });
  co_await done;
}

std::shared_ptr<CorvaneClock> CorvaneClock::system() {
  static const std::shared_ptr<CorvaneClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace corvane::api
