#include <windows.h>

#include "native/clock.h"

namespace corvane::native {
namespace {

// The tick count never goes back, whatever the wall clock does.
class WindowsClock final : public Clock {
 public:
  std::uint64_t TickMillis() override { return GetTickCount64(); }

  LocalTime LocalTimeOfDay() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
  }

  void SleepMillis(std::uint64_t millis) override {
    // Sleep takes a 32-bit count, and INFINITE is one of its values: sleep in pieces.
    while (millis > 0) {
      const DWORD piece = static_cast<DWORD>(millis < 0x7fffffffu ? millis : 0x7fffffffu);
      Sleep(piece);
      millis -= piece;
    }
  }
};

}  // namespace

Clock &DefaultClock() {
  static WindowsClock clock;
  return clock;
}

}  // namespace corvane::native
