/*
 * Tests where the known folders resolve to and how the clock counts and sleeps. The folder test
 * passes its own map as the environment, so it decides which overrides exist without touching the
 * process's variables. The clock test runs on the real default clock and really sleeps.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "native/clock.h"
#include "native/known_folders.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

class MapEnvironment final : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> Get(const std::string &name) const override {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Reduces a path that differs between machines to "drive"; any other text comes back unchanged, so
// a failed comparison shows it. The length is checked first because the test reads up to path[2].
std::string DriveLetterFolder(const std::string &path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\' ? "drive" : path;
}

TEST(Win32KnownFoldersTest, TheShellsFoldersUnlessARootIsChosen) {
  const MapEnvironment none({});
  for (const auto folder :
       {KnownFolder::ProgramFiles, KnownFolder::ProgramData, KnownFolder::RoamingAppData}) {
    SCOPED_TRACE(static_cast<int>(folder));
    EXPECT_EQ(DriveLetterFolder(GetKnownFolderPath(folder, none)), "drive");
  }
  const MapEnvironment chosen({{"CORVANE_PROGRAM_FILES_DIR", "D:\\pf"},
                               {"CORVANE_PROGRAM_DATA_DIR", "D:\\pd"},
                               {"CORVANE_APP_DATA_DIR", "D:\\\xe7\x94\xa8\xe6\x88\xb7"}});
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::ProgramFiles, chosen), "D:\\pf");
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::ProgramData, chosen), "D:\\pd");
  // The bytes outside ASCII must come back exactly as the override gave them.
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::RoamingAppData, chosen),
            "D:\\\xe7\x94\xa8\xe6\x88\xb7");
  // An empty override is no choice.
  const MapEnvironment empty(std::map<std::string, std::string>{{"CORVANE_PROGRAM_DATA_DIR", ""}});
  EXPECT_EQ(DriveLetterFolder(GetKnownFolderPath(KnownFolder::ProgramData, empty)), "drive");
}

TEST(Win32ClockTest, TicksNeverGoBackAndSleepsLastAtLeastTheirTime) {
  Clock &clock = DefaultClock();
  const std::uint64_t before = clock.TickMillis();
  clock.SleepMillis(30);
  // With before = 1000 the lowest count that passes is 1014, since 1014 + 16 = 1030.
  const std::uint64_t after = clock.TickMillis();
  // The tick count's resolution is the system timer's (10-16 ms).
  EXPECT_GE(after + 16, before + 30);
  const LocalTime now = clock.LocalTimeOfDay();
  EXPECT_LT(now.hours, 24u);
  EXPECT_LT(now.minutes, 60u);
  // Second 60 is let through, as a leap second may report it.
  EXPECT_LT(now.seconds, 61u);
  EXPECT_LT(now.milliseconds, 1000u);
}

}  // namespace
}  // namespace corvane::native
