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

// Wall time and timers on the event loop, injected so tests can run long waits on a fake
// clock instead of sleeping.
class CorvaneClock {
 public:
  virtual ~CorvaneClock() = default;

  virtual std::chrono::system_clock::time_point now() const = 0;
  // Calls onFire once after delay, from the event loop, unless the handle is destroyed first.
  [[nodiscard]] virtual std::unique_ptr<CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                                                 std::function<void()> onFire) = 0;

  std::int64_t nowEpochMillis() const;
  // Resumes after delay. Not cancellable: race it with CorvaneRequestCancellation::wait instead.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);

  // The real clock: system time and Qt timers.
  static std::shared_ptr<CorvaneClock> system();
};

}  // namespace corvane::api
