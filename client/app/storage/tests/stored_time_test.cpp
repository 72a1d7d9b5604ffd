#include "client/app/storage/stored_time.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::storage {
namespace {

using namespace std::chrono;

TEST(StoredTimeTest, FormatsUtcWithMillisecondsAndZ) {
  struct Case {
    sys_time<milliseconds> time;
    std::string text;
  };
  const std::vector<Case> cases = {
      {sys_days{2024y / 5 / 1} + 10h + 20min + 30s + 500ms, "2024-05-01T10:20:30.500Z"},
      {sys_days{1970y / 1 / 1} + 0ms, "1970-01-01T00:00:00.000Z"},
      {sys_days{2026y / 12 / 31} + 23h + 59min + 59s + 999ms, "2026-12-31T23:59:59.999Z"},
      // Before the epoch the day must still be the calendar day, not one off.
      {sys_days{1969y / 12 / 31} + 23h + 1ms, "1969-12-31T23:00:00.001Z"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(formatUtcIso8601(c.time), c.text);
  }
}

}  // namespace
}  // namespace corvane::storage
