#pragma once

#include "native/clock.h"

namespace corvane::native {

// The monotonic clock and local time of this machine.
class SystemClock final : public Clock {
 public:
  std::uint64_t TickMillis() override;
  LocalTime LocalTimeOfDay() override;
  void SleepMillis(std::uint64_t millis) override;
};

}  // namespace corvane::native
