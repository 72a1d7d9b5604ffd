/*
 * Turns a clock time into UTC text by splitting it into a calendar day and the time within that
 * day.
 */
#include "client/app/storage/stored_time.h"

#include <cstdio>

namespace corvane::storage {

std::string formatUtcIso8601(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day from going negative before 1970: -1 ms
  // gives 1969-12-31T23:59:59.999Z.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss clock{millis - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

}  // namespace corvane::storage
