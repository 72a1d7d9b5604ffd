/*
 * Checks that replacing a file is all or nothing: after a success only the new content is there,
 * after a failure or a kill one whole version is. The first two tests call the write function
 * directly; the last goes through `PreferenceStore` in a forked child and inspects the folder from
 * the parent.
 */
#include "client/app/storage/atomic_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/app/storage/preference_store.h"
#include "client/app/storage/tests/temp_folder.h"

namespace corvane::storage {
namespace {

using testing::modeOf;
using testing::TempFolder;

TEST(AtomicFileTest, ReplacesContentWithRequestedModeAndLeavesNoTemporary) {
  TempFolder folder;
  const auto path = folder.path() / "data.json";
  ASSERT_TRUE(writeFileAtomically(path, "first", 0644));
  // The second mode differs from the first, so the check below fails if the replaced file's mode
  // were carried over.
  ASSERT_TRUE(writeFileAtomically(path, "second", 0600));
  EXPECT_EQ(readWholeFile(path), "second");
  EXPECT_EQ(modeOf(path), 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  // A leftover temporary beside `data.json` would make this 2.
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFileTest, FailedWriteReportsReasonAndKeepsPreviousContent) {
  TempFolder folder;
  const auto path = folder.path() / "data.json";
  ASSERT_TRUE(writeFileAtomically(path, "kept", 0644));
  // A directory where the file should be cannot be replaced by a rename.
  const auto blocked = folder.path() / "blocked";
  std::filesystem::create_directories(blocked / "child");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(blocked, "lost", 0644, &error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  // Without its parent folder the write fails earlier, at the temporary file, so the reason
  // differs from the failed rename above.
  EXPECT_FALSE(writeFileAtomically(folder.path() / "missing" / "data.json", "lost", 0644, &error));
  EXPECT_NE(error.find("temporary"), std::string::npos) << error;
  EXPECT_EQ(readWholeFile(path), "kept");
}

// A writer killed at an arbitrary moment must leave one complete version behind.
TEST(AtomicFileTest, ProcessKilledMidWriteLeavesACompleteVersion) {
  TempFolder folder;
  {
    PreferenceStore store(folder.path());
    ASSERT_TRUE(store.setString("corvanevpn.value", "version-0"));
  }
  // 4 MiB makes each write long enough for the kill to have a fair chance of landing inside one.
  const std::string padding(4 << 20, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PreferenceStore store(folder.path());
    // The loop has no exit, so the child never returns into the test framework; only the signal
    // ends it.
    for (int version = 1;; ++version) {
      store.setString("corvanevpn.padding", padding);
      store.setString("corvanevpn.value", "version-" + std::to_string(version));
    }
  }
  // Let the child get well into its writes; where exactly it dies does not matter.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A new store each time reads the file afresh. If the child never gets going, the deadline
    // ends the loop and the `version-0` check below fails.
    PreferenceStore probe(folder.path());
    if (probe.getString("corvanevpn.value") != "version-0") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  PreferenceStore restarted(folder.path());
  const auto value = restarted.getString("corvanevpn.value");
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(value->starts_with("version-")) << *value;
  EXPECT_NE(*value, "version-0");
  // The child stores the padding before `version-1`, so a file with any later version must also
  // hold the padding in full.
  EXPECT_EQ(restarted.getString("corvanevpn.padding"), padding);
  // Whatever the killed writer left in the folder must not hinder the next write.
  EXPECT_TRUE(restarted.setString("corvanevpn.value", "after"));
  EXPECT_EQ(PreferenceStore(folder.path()).getString("corvanevpn.value"), "after");
}

}  // namespace
}  // namespace corvane::storage
