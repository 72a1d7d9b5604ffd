#pragma once

#include <atomic>
#include <cstdint>

#include "native/clock.h"

namespace corvane::native {

// A clock for tests: time moves only when advanced or slept on, so a 12-second
// wait runs in microseconds.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t startTick = 1000) : tick_(startTick) {}

  std::uint64_t TickMillis() override { return tick_.load(); }
  LocalTime LocalTimeOfDay() override { return localTime_; }
  void SleepMillis(std::uint64_t millis) override {
    tick_ += millis;
    ++sleeps_;
  }

  void Advance(std::uint64_t millis) { tick_ += millis; }
  void SetLocalTime(LocalTime time) { localTime_ = time; }
  int SleepCount() const { return sleeps_.load(); }

 private:
  std::atomic<std::uint64_t> tick_;
  std::atomic<int> sleeps_{0};
  LocalTime localTime_{};
};

}  // namespace corvane::native
