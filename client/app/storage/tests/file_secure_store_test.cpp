/*
 * Exercises the file-backed store of secrets through its public calls, and opens a second store on
 * the same folder wherever the state on disk matters rather than the one in memory. Between them
 * the tests cover persistence, file mode, clearing, and a write that fails because the folder has
 * gone.
 */
#include "client/app/storage/file_secure_store.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/storage/atomic_file.h"
#include "client/app/storage/tests/temp_folder.h"

namespace corvane::storage {
namespace {

using testing::modeOf;
using testing::TempFolder;

TEST(FileSecureStoreTest, ValuesSurviveARestartInAFileOnlyItsUserCanRead) {
  TempFolder folder;
  {
    FileSecureStore store(folder.path());
    store.write("corvanevpn.secure.guest_token", "token-1");
    store.write("corvanevpn.secure.a.private", "key\n");
    store.write("corvanevpn.secure.guest_token", "token-2");
    // Removing a key that was never stored is no failure; an exception here would fail the test.
    store.remove("corvanevpn.secure.never");
  }
  FileSecureStore store(folder.path());
  EXPECT_EQ(modeOf(store.filePath()), 0600u);
  EXPECT_EQ(store.read("corvanevpn.secure.guest_token"), "token-2");
  EXPECT_EQ(store.read("corvanevpn.secure.a.private"), "key\n");
  EXPECT_EQ(store.read("corvanevpn.secure.missing"), std::nullopt);
  // The keys come back sorted: `a.private` was written after `guest_token` but is listed first.
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"corvanevpn.secure.a.private",
                                                    "corvanevpn.secure.guest_token"}));
  store.remove("corvanevpn.secure.a.private");
  EXPECT_EQ(FileSecureStore(folder.path()).keys(),
            (std::vector<std::string>{"corvanevpn.secure.guest_token"}));
}

TEST(FileSecureStoreTest, RemoveAllEmptiesTheFile) {
  TempFolder folder;
  FileSecureStore store(folder.path());
  store.write("x", "1");
  store.write("y", "2");
  store.removeAll();
  EXPECT_TRUE(store.keys().empty());
  // The second store shows that the file was emptied too, not just the memory of the first.
  EXPECT_TRUE(FileSecureStore(folder.path()).keys().empty());
}

TEST(FileSecureStoreTest, AFileLeftReadableByOthersIsNarrowedOnOpen) {
  TempFolder folder;
  const auto path = folder.path() / FileSecureStore::kFileName;
  // The number under `n` is there to show that an entry that is not a string reads as absent and
  // does not spoil `k`.
  ASSERT_TRUE(writeFileAtomically(path, R"({"k":"v","n":5})", 0644));
  FileSecureStore store(folder.path());
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(store.read("k"), "v");
  EXPECT_EQ(store.read("n"), std::nullopt);
}

TEST(FileSecureStoreTest, FailedWriteRaisesWithoutTheValueAndKeepsThePreviousState) {
  TempFolder folder;
  const auto appFolder = folder.path() / "app";
  std::filesystem::create_directories(appFolder);
  FileSecureStore store(appFolder);
  store.write("corvanevpn.secure.auth_token", "old-secret");
  // With its folder renamed away, the store's path leads nowhere and every write fails, even for
  // root, which a read-only folder would not stop.
  std::filesystem::rename(appFolder, folder.path() / "moved");
  try {
    store.write("corvanevpn.secure.auth_token", "new-secret");
    FAIL() << "write succeeded without a folder";
  } catch (const StorageException &error) {
    // Both values contain "secret" while the key and the file's folder do not, so one search
    // covers the old and the new value.
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
  }
  EXPECT_THROW(store.removeAll(), StorageException);
  // The failed write and the failed clearing must both leave the value in memory; the last check
  // finds the same value on disk.
  EXPECT_EQ(store.read("corvanevpn.secure.auth_token"), "old-secret");
  std::filesystem::rename(folder.path() / "moved", appFolder);
  EXPECT_EQ(FileSecureStore(appFolder).read("corvanevpn.secure.auth_token"), "old-secret");
}

}  // namespace
}  // namespace corvane::storage
