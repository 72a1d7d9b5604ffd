/*
 * Tests the line format, local time, rotation, failed appends and shutdown of the log file against
 * temporary folders and a fake clock, so whole lines can be compared. The fixture's file writes on
 * its own thread, so its tests call drain after writing and before they look at or change the
 * files. The lifetime test relies on the destructor for that instead.
 */
#include "client/app/home/diagnostics/diagnostic_log_file.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "client/app/api/testing/fake_clock.h"

namespace corvane::home {
namespace {

namespace fs = std::filesystem;
using api::testing::FakeClock;
using namespace std::chrono;

// 2026-03-01 09:05:07.250 UTC.
const system_clock::time_point kMorning = sys_days(year(2026) / 3 / 1) + 9h + 5min + 7s + 250ms;

// A file that cannot be opened gives an empty text, so a missing log shows up as a failed
// comparison.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any old content, so the file has exactly `count` bytes, which the tests around the
// rotation limit depend on.
void writeBytes(const fs::path &path, size_t count, char fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << std::string(count, fill);
}

TEST(DiagnosticLogFileFormatTest, OneLinePerMessageLine) {
  struct Case {
    const char *name;
    std::string level;
    std::string message;
    std::string expected;
  };
  const std::string t = "2026-03-01T11:05:07.250";
  const std::vector<Case> cases = {
      {"one line", "info", "Connected.", t + " [INFO] Connected.\n"},
      {"LF", "warn", "first\nsecond", t + " [WARN] first\n" + t + " [WARN] second\n"},
      {"CR LF and CR", "error", "a\r\nb\rc",
       t + " [ERROR] a\n" + t + " [ERROR] b\n" + t + " [ERROR] c\n"},
      {"blank line inside kept", "debug", "a\n\nb",
       t + " [DEBUG] a\n" + t + " [DEBUG] \n" + t + " [DEBUG] b\n"},
      {"a final line end adds no line", "info", "done\n", t + " [INFO] done\n"},
      {"empty message: a single LF", "info", "", "\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DiagnosticLogFile::formatEntry(c.level, c.message, t), c.expected) << c.name;
  }
}

TEST(DiagnosticLogFileFormatTest, LocalTimeWithoutZone) {
  const QTimeZone plusTwo(2 * 3600);
  EXPECT_EQ(DiagnosticLogFile::formatLocalTime(kMorning, plusTwo), "2026-03-01T11:05:07.250");
  // The 42 microseconds follow the milliseconds as three padded digits: 250 and 042.
  EXPECT_EQ(DiagnosticLogFile::formatLocalTime(kMorning + 42us, plusTwo),
            "2026-03-01T11:05:07.250042");
  EXPECT_EQ(DiagnosticLogFile::formatLocalTime(kMorning, QTimeZone::utc()),
            "2026-03-01T09:05:07.250");
  // West of UTC the local date is still the day before.
  EXPECT_EQ(
      DiagnosticLogFile::formatLocalTime(sys_days(year(2026) / 1 / 1) + 2h, QTimeZone(-5 * 3600)),
      "2025-12-31T21:00:00.000");
}

// The order of the members matters. The writer thread of `file` calls a lambda that uses `folder`
// and `resolutions`, so these are declared before it; on destruction `file` goes first and joins
// its thread while they and the temporary folder still exist.
class DiagnosticLogFileTest : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  // Neither level exists at first, so an append has to create both.
  fs::path folder = fs::path(temp.path().toStdString()) / "support" / "CorvaneVPN";
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kMorning);
  // Raised on the writer thread, so a test reads it after drain.
  int resolutions = 0;
  DiagnosticLogFile file{[this] {
                           ++resolutions;
                           return folder;
                         },
                         clock, QTimeZone::utc()};

  fs::path current() const { return folder / "diagnostics.log"; }
  fs::path previous() const { return folder / "diagnostics.previous.log"; }
};

TEST_F(DiagnosticLogFileTest, AppendsInOrderIntoACreatedFolder) {
  file.write("info", "Connection requested for Frankfurt.");
  // The first line may still be queued when the clock moves. Its time holds because write reads
  // the clock on the calling thread. 07.250 plus 1.5 s is 08.750, shared by both lines of the
  // second message.
  clock->advance(1500ms);
  file.write("warn", "Attempt failed:\nno handshake");
  file.drain();
  EXPECT_EQ(readFile(current()),
            "2026-03-01T09:05:07.250 [INFO] Connection requested for Frankfurt.\n"
            "2026-03-01T09:05:08.750 [WARN] Attempt failed:\n"
            "2026-03-01T09:05:08.750 [WARN] no handshake\n");
  // Two appends, but the folder was asked for once.
  EXPECT_EQ(resolutions, 1);
}

TEST_F(DiagnosticLogFileTest, RotatesOnlyAboveTwoMebibytes) {
  fs::create_directories(folder);
  // Exactly at the limit the size is not above it, so the next line is still added and the file
  // ends larger than the limit.
  writeBytes(current(), DiagnosticLogFile::kRotateAboveBytes, 'a');
  file.write("info", "kept");
  file.drain();
  EXPECT_FALSE(fs::exists(previous()));
  EXPECT_EQ(fs::file_size(current()),
            DiagnosticLogFile::kRotateAboveBytes +
                std::string("2026-03-01T09:05:07.250 [INFO] kept\n").size());

  // One byte more than the limit: the old previous file is replaced.
  writeBytes(previous(), 10, 'p');
  writeBytes(current(), DiagnosticLogFile::kRotateAboveBytes + 1, 'b');
  file.write("info", "fresh");
  file.drain();
  EXPECT_EQ(fs::file_size(previous()), DiagnosticLogFile::kRotateAboveBytes + 1);
  EXPECT_EQ(readFile(current()), "2026-03-01T09:05:07.250 [INFO] fresh\n");
}

TEST_F(DiagnosticLogFileTest, AFailedRotationLosesThatLineAndKeepsTheFileBounded) {
  // A non-empty folder in the previous file's place can be neither removed nor replaced.
  fs::create_directories(previous() / "held");
  // writeBytes creates no folders; making "held" above has also made the support folder.
  writeBytes(current(), DiagnosticLogFile::kRotateAboveBytes + 1, 'b');
  file.write("info", "lost");
  file.drain();
  // The size is unchanged, so the line was dropped and not appended to the oversized file.
  EXPECT_EQ(fs::file_size(current()), DiagnosticLogFile::kRotateAboveBytes + 1);

  fs::remove_all(previous());
  // The current file is still one byte above the limit, so this append tries the rotation again
  // and now succeeds.
  file.write("info", "fresh");
  file.drain();
  EXPECT_EQ(fs::file_size(previous()), DiagnosticLogFile::kRotateAboveBytes + 1);
  EXPECT_EQ(readFile(current()), "2026-03-01T09:05:07.250 [INFO] fresh\n");
}

TEST_F(DiagnosticLogFileTest, AFailedAppendLosesOnlyThatLine) {
  // A folder where the file should be makes the append fail.
  fs::create_directories(current());
  file.write("error", "lost");
  file.drain();
  // Works because the folder is still empty: the failed append put nothing in it.
  fs::remove(current());
  file.write("info", "written");
  file.drain();
  EXPECT_EQ(readFile(current()), "2026-03-01T09:05:07.250 [INFO] written\n");
}

TEST(DiagnosticLogFileLifetimeTest, PendingAppendsAreFinishedOnDestruction) {
  QTemporaryDir temp;
  const fs::path folder(temp.path().toStdString());
  {
    DiagnosticLogFile file([&] { return folder; }, std::make_shared<FakeClock>(kMorning),
                           QTimeZone::utc());
    // No drain here: leaving the block runs the destructor, which has to write whatever is still
    // queued before it returns.
    for (int i = 0; i < 100; ++i) file.write("debug", "line " + std::to_string(i));
  }
  const std::string text = readFile(folder / "diagnostics.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
  // With one thread taking from the front of the queue, the line queued last is also the last in
  // the file.
  EXPECT_TRUE(text.ends_with("[DEBUG] line 99\n"));
}

}  // namespace
}  // namespace corvane::home
