/*
 * Supplies elapsed time, local time of day and sleeping through one clock object shared by the
 * process. Ticks come from the steady clock, so only their differences mean anything and changes
 * to the system time do not disturb them.
 */
#include "native/posix/system_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace corvane::native {

std::uint64_t SystemClock::TickMillis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LocalTime SystemClock::LocalTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Nanoseconds are cut down to whole milliseconds: 123456789 becomes 123.
  return LocalTime{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                   static_cast<unsigned>(local.tm_sec),
                   static_cast<unsigned>(now.tv_nsec / 1000000)};
}

void SystemClock::SleepMillis(std::uint64_t millis) {
  std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

Clock &DefaultClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace corvane::native
