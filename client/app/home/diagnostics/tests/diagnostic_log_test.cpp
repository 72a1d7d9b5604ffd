/*
 * Tests which entries reach memory, the file and the change callback, and that none do after
 * dispose. The log is held by a unique_ptr so that a test can destroy it while the fixture and a
 * callback live on. The file is read through fileText, which first drains the writer thread.
 */
#include "client/app/home/diagnostics/diagnostic_log.h"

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

class DiagnosticLogTest : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  fs::path folder = fs::path(temp.path().toStdString());
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // The lambda reads `folder` on the writer thread, so `folder` is declared earlier and outlives
  // the file.
  std::shared_ptr<DiagnosticLogFile> file =
      std::make_shared<DiagnosticLogFile>([this] { return folder; }, clock, QTimeZone::utc());
  int changes = 0;
  std::unique_ptr<DiagnosticLog> log =
      std::make_unique<DiagnosticLog>(clock, file, [this] { ++changes; });

  std::string fileText() {
    file->drain();
    std::ifstream in(folder / "diagnostics.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(DiagnosticLogTest, OwnEntriesGoToMemoryAndFilePlatformEntriesToMemoryOnly) {
  log->addDiagnosticLog("info", "Catalogue refreshed.");
  log->addPlatformEntry({"debug", "engine line", platform::VpnLogTime(1234ms)});
  ASSERT_EQ(log->entries().size(), 2u);
  EXPECT_EQ(log->entries()[0], (platform::VpnLogEntry{"info", "Catalogue refreshed.",
                                                      floor<milliseconds>(clock->now())}));
  EXPECT_EQ(log->entries()[1].message, "engine line");
  EXPECT_EQ(changes, 2);

  const std::string text = fileText();
  EXPECT_NE(text.find("[INFO] Catalogue refreshed.\n"), std::string::npos);
  EXPECT_EQ(text.find("engine line"), std::string::npos);
}

TEST_F(DiagnosticLogTest, KeepsTheNewest500) {
  // The last of these finds 499 entries, below the limit, so nothing is erased yet.
  for (int i = 1; i <= 500; ++i) log->addPlatformEntry({"info", std::to_string(i), {}});
  EXPECT_EQ(log->entries().size(), 500u);
  EXPECT_EQ(log->entries().front().message, "1");

  // Own and platform entries share one limit: this one pushes out the platform entry "1".
  log->addDiagnosticLog("warn", "501");
  ASSERT_EQ(log->entries().size(), 500u);
  EXPECT_EQ(log->entries().front().message, "2");
  EXPECT_EQ(log->entries().back().message, "501");
}

TEST_F(DiagnosticLogTest, NothingIsWrittenAnywhereOnceDisposed) {
  // Taken before dispose, and the log still exists, so the disposed flag has to stop this
  // callback, not the weak pointer.
  auto callback = log->callback();
  log->dispose();
  log->addDiagnosticLog("error", "while disposing");
  callback("error", "from a client");
  log->addPlatformEntry({"info", "late platform line", {}});
  EXPECT_TRUE(log->entries().empty());
  EXPECT_EQ(changes, 0);
  // No append was queued, so the file was never created and reads as empty.
  EXPECT_EQ(fileText(), "");
}

TEST_F(DiagnosticLogTest, TheCallbackLogsAndOutlivesTheLog) {
  auto callback = log->callback();
  callback("debug", "from an API client");
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(log->entries()[0].level, "debug");

  // Destroys the only lasting owner of the state, so the callback finds nothing to lock.
  log.reset();
  callback("info", "after the page is gone");
  EXPECT_EQ(fileText().find("after the page is gone"), std::string::npos);
}

}  // namespace
}  // namespace corvane::home
