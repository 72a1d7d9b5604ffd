#pragma once

#include <cstdint>

namespace corvane::native {

// Wall-clock fields of the machine's local time, as log lines print them.
struct LocalTime {
  unsigned hours = 0;
  unsigned minutes = 0;
  unsigned seconds = 0;
  unsigned milliseconds = 0;
};

// Time source of the native layer: a monotonic millisecond tick (the tick-count
// facility), the local time of day, and sleeping. Injected so waits can be faked.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t TickMillis() = 0;
  virtual LocalTime LocalTimeOfDay() = 0;
  virtual void SleepMillis(std::uint64_t millis) = 0;
};

// The process-wide system clock.
Clock &DefaultClock();

}  // namespace corvane::native
