#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::api {

// A pending single-shot timer; destroying the handle stops it.
class CorvaneTimer {
 public:
  virtual ~CorvaneTimer() = default;
};

// Wall time, monotonic time and timers on the event loop, injected so tests can run long
// waits on a fake clock instead of sleeping.
class CorvaneClock {
 public:
  virtual ~CorvaneClock() = default;

  // Wall time: for what is stored, shown or sent as a moment.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // For deadlines, waits and intervals: a correction of the wall clock (waking from sleep, a
  // time sync) neither ends nor stretches them.
  virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
  // Calls onFire once after delay, from the event loop, unless the handle is destroyed first.
  [[nodiscard]] virtual std::unique_ptr<CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                                                 std::function<void()> onFire) = 0;

  std::int64_t nowEpochMillis() const;
  // Resumes after delay. Not cancellable: race it with CorvaneRequestCancellation::wait instead.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);

  // The real clock: system time, the steady clock and Qt timers (which run on a monotonic
  // clock).
  static std::shared_ptr<CorvaneClock> system();
};

}  // namespace corvane::api
