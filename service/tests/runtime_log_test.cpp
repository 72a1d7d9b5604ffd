/*
 * Checks the runtime log on two levels: the text of one formatted line, and the files that
 * appending creates, protects and empties. The file tests share a fixture with a temporary program
 * data root and a clock fixed at 07:05:09.042, so the expected lines are known to the byte. Lines
 * go in through Append and come back through LogOf, while modes, sizes and path kinds are read
 * straight from the file system.
 */
#include "service/runtime_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "native/files.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

class RuntimeLogTest : public ::testing::Test {
 protected:
  RuntimeLogTest() : environment_({{"CORVANE_PROGRAM_DATA_DIR", root_.Path()}}) {
    clock_.SetLocalTime({7, 5, 9, 42});
  }

  void Append(const std::string &engine, const std::string &text, const char *level = "info") {
    AppendRuntimeLog(engine, level, text, environment_, clock_);
  }

  // The read limit of 1 << 23 bytes is 8 MiB, twice the size at which the log is emptied, so a log
  // slightly over 4 MiB can still be read whole.
  std::string LogOf(const std::string &engine) {
    std::error_code error;
    return native::ReadFileLimited(root_.Child("CorvaneVPN/" + engine + "/runtime.log"), 1 << 23,
                                   error)
        .value_or("<missing>");
  }

  // Must stay declared before environment_: members are initialised in declaration order, and the
  // constructor hands root_.Path() to environment_.
  native::TemporaryFolder root_;
  native::MapEnvironment environment_;
  native::ManualClock clock_;
};

TEST(RuntimeLogLineTest, PadsTheTimeAndBracketsTheLevel) {
  EXPECT_EQ(FormatRuntimeLogLine({7, 5, 9, 42}, "warn", "Tunnel up"),
            "07:05:09.042 [warn] Tunnel up\r\n");
}

// A value from an engine must not be able to plant a line of its own.
TEST(RuntimeLogLineTest, IsOneLineOfPrintableText) {
  // The level is escaped like the text, as the last case shows, while UTF-8 bytes and a backslash
  // already present pass unchanged. The NUL is added as a char because a std::string built from a
  // literal would end there.
  const struct {
    const char *level;
    std::string text;
    const char *line;
  } cases[] = {
      {"error", "a\nb", "23:59:59.999 [error] a\\nb\r\n"},
      {"info", "remote=vpn.example.net\r\n23:59:59.999 [info] connected",
       "23:59:59.999 [info] remote=vpn.example.net\\r\\n23:59:59.999 [info] connected\r\n"},
      {"info", std::string("tab\there, bell\a, nul") + '\0' + ", esc\x1B[2J, del\x7F",
       "23:59:59.999 [info] tab\\there, bell\\x07, nul\\x00, esc\\x1B[2J, del\\x7F\r\n"},
      {"info\n", "caf\xC3\xA9 \\n", "23:59:59.999 [info\\n] caf\xC3\xA9 \\n\r\n"},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(FormatRuntimeLogLine({23, 59, 59, 999}, item.level, item.text), item.line);
  }
}

TEST_F(RuntimeLogTest, AppendsLinesInAProtectedEngineFolder) {
  Append("OpenVPN", "first");
  Append("OpenVPN", "second", "debug");
  EXPECT_EQ(LogOf("OpenVPN"), "07:05:09.042 [info] first\r\n07:05:09.042 [debug] second\r\n");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(root_.Child("CorvaneVPN/OpenVPN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(root_.Child("CorvaneVPN/OpenVPN/runtime.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

// Protection has to be applied on a later append too, not just when the folder is created, or the
// 0777 set here would outlive the second line.
TEST_F(RuntimeLogTest, FolderLoosenedLaterIsProtectedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes are POSIX; the Windows folder's access list is checked by the "
                  "native layer's own tests";
#else
  Append("WireGuard", "one");
  ASSERT_EQ(::chmod(root_.Child("CorvaneVPN/WireGuard").c_str(), 0777), 0);
  Append("WireGuard", "two");
  struct stat info {};
  ASSERT_EQ(::stat(root_.Child("CorvaneVPN/WireGuard").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

TEST_F(RuntimeLogTest, StartsAfreshOnlyOnceAboveFourMebibytes) {
  const std::string line = FormatRuntimeLogLine({7, 5, 9, 42}, "info", "x");
  std::error_code error;
  Append("WireGuard", "seed");
  const std::string path = root_.Child("CorvaneVPN/WireGuard/runtime.log");
  // The seed line takes 26 bytes, so 4194304 - 26 = 4194278 bytes of filler bring the file exactly
  // to the limit.
  const auto fill = kRuntimeLogLimitBytes - native::FileSize(path).value();
  ASSERT_TRUE(native::AppendToFile(path, std::string(fill, 'a'), 1ull << 30, error));
  ASSERT_EQ(native::FileSize(path).value(), 4194304u);

  Append("WireGuard", "x");  // exactly at the limit: appended
  EXPECT_EQ(native::FileSize(path).value(), 4194304u + line.size());
  // The file now holds 4194304 + 23 bytes, the first size seen here that is over the limit.
  Append("WireGuard", "x");  // above it: emptied first
  EXPECT_EQ(LogOf("WireGuard"), line);
}

TEST_F(RuntimeLogTest, FileInPlaceOfTheFolderDropsLines) {
  std::error_code error;
  ASSERT_TRUE(
      native::EnsureFolder(root_.Child("CorvaneVPN"), native::FolderAccess::Default, error));
  ASSERT_TRUE(native::WriteFileAtomically(root_.Child("CorvaneVPN/Xray"), "in the way", error));
  Append("Xray", "dropped");
  EXPECT_EQ(native::GetPathKind(root_.Child("CorvaneVPN/Xray")), native::PathKind::File);
  // Other engines are unaffected.
  Append("OpenVPN", "kept");
  EXPECT_NE(LogOf("OpenVPN"), "<missing>");
}

TEST_F(RuntimeLogTest, MissingProgramDataDropsLines) {
  const native::MapEnvironment nowhere({{"CORVANE_PROGRAM_DATA_DIR", root_.Child("absent")}});
  // The root itself does not exist, and appending must not create it.
  AppendRuntimeLog("OpenVPN", "info", "lost", nowhere, clock_);
  EXPECT_EQ(native::GetPathKind(root_.Child("absent")), native::PathKind::Missing);
}

}  // namespace
}  // namespace corvane::service
