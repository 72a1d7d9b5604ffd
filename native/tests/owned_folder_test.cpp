/*
 * Checks, against a real file system, that what the service writes under a name ends up as its own
 * plain file, whatever held that name before. A test opens a scratch folder as the base handle,
 * opens an owned folder beneath it, and then writes, replaces or reads entries through that second
 * handle. Results are looked up again by path, with lstat where a leftover link must show as a
 * link. Files kept outside the owned folder show by their unchanged text that nothing was written
 * through a link. The last test covers only the splitting of path text.
 */
#include "native/posix/owned_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whatever holds a file's name in the service's own folder, writing it never
// reaches another file, never blocks and ends with a plain file of its own.
TEST(OwnedFolderTest, WritingReplacesAnythingButAPlainFileOfItsOwn) {
  const struct {
    const char *name;
    // Runs after the owned folder exists and before the write, with the full path of the entry and
    // of the outside file.
    std::function<void(const std::string &entry, const std::string &outside)> plant;
  } cases[] = {
      {"nothing", [](const std::string &, const std::string &) {}},
      {"fifo",
       [](const std::string &entry, const std::string &) { ::mkfifo(entry.c_str(), 0666); }},
      {"link to a file elsewhere",
       [](const std::string &entry, const std::string &outside) {
         ::symlink(outside.c_str(), entry.c_str());
       }},
      {"hard link to a file elsewhere",
       [](const std::string &entry, const std::string &outside) {
         ::link(outside.c_str(), entry.c_str());
       }},
      {"dangling link", [](const std::string &entry,
                           const std::string &) { ::symlink("/nonexistent/x", entry.c_str()); }},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    TemporaryFolder root;
    // The outside file's mode, 0644, differs from the 0600 expected of the written file, so a mode
    // change made through a link would show as well as changed text.
    const std::string outside = root.Child("outside.txt");
    std::ofstream(outside) << "keep me";
    ::chmod(outside.c_str(), 0644);
    FolderHandle base, folder;
    std::error_code error;
    ASSERT_TRUE(OpenFolder(root.Path(), base, error));
    ASSERT_TRUE(OpenOwnedFolder(base, "Engine", OwnedFolderAccess::Protected, folder, error))
        << error.message();
    item.plant(folder.Child("runtime.log"), outside);

    // In the fifo case no reader exists, and a plain blocking open for writing would hang here.
    OwnedHandle fd = OpenOwnedFileForWriting(folder, "runtime.log", true, true, error);
    ASSERT_TRUE(fd.Valid()) << error.message();
    ASSERT_EQ(::write(static_cast<int>(fd.Get()), "line", 4), 4);
    fd.Reset();
    struct stat info {};
    // stat would follow a link left in place and report the outside file, which is a regular file
    // too.
    ASSERT_EQ(::lstat(folder.Child("runtime.log").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The planted hard link raises the count to 2. A count of 1 shows that the name now belongs to
    // a new file, not to the outside file's inode.
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(folder.Child("runtime.log")), "line");
    EXPECT_EQ(Slurp(outside), "keep me");
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // Reading takes plain files only.
    ::unlink(folder.Child("tail").c_str());
    ::mkfifo(folder.Child("tail").c_str(), 0600);
    // No writer holds the fifo, so a blocking open for reading would wait forever instead of
    // refusing.
    EXPECT_FALSE(OpenRegularFileForReading(folder, "tail").Valid());
    EXPECT_TRUE(OpenRegularFileForReading(folder, "runtime.log").Valid());
  }
}

TEST(OwnedFolderTest, FolderOfItsOwnIsKeptAndTightenedAndAFileInTheWayIsRefused) {
  TemporaryFolder root;
  FolderHandle base, folder;
  std::error_code error;
  ASSERT_TRUE(OpenFolder(root.Path(), base, error));
  ASSERT_TRUE(OpenOwnedFolder(base, "Engine", OwnedFolderAccess::Protected, folder, error));
  // This file marks the folder: if the second open replaced the folder instead of keeping it, the
  // file would be gone.
  std::ofstream(folder.Child("kept")) << "x";
  // Widens the mode so that the next open has something to repair, from 0777 back to 0700.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_TRUE(OpenOwnedFolder(base, "Engine", OwnedFolderAccess::Protected, folder, error));
  EXPECT_EQ(Slurp(folder.Child("kept")), "x");
  struct stat info {};
  ASSERT_EQ(::stat(folder.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  std::ofstream(root.Child("File")) << "in the way";
  // The refusal must leave the plain file alone, unlike a write to an entry inside the owned
  // folder, which replaces what it finds there.
  EXPECT_FALSE(OpenOwnedFolder(base, "File", OwnedFolderAccess::Protected, folder, error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_EQ(Slurp(root.Child("File")), "in the way");
}

// A replacement through the folder's handle never writes through a link,
// neither one planted at the temporary name nor one at the file's own name,
// and stays in the held folder when its path is swapped for a link.
TEST(OwnedFolderTest, AtomicWriteInAFolderNeverFollowsALink) {
  const struct {
    const char *name;
    // The temporary name is the file's name plus ".tmp". It has to match the name
    // WriteFileAtomically uses, or the link is planted where the write never meets it.
    const char *plantedAt;
  } cases[] = {
      {"link at the temporary name", "CorvaneVPN.conf.tmp"},
      {"link at the file's name", "CorvaneVPN.conf"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    TemporaryFolder root;
    const std::string outside = root.Child("outside.txt");
    std::ofstream(outside) << "keep me";
    FolderHandle base, folder;
    std::error_code error;
    ASSERT_TRUE(OpenFolder(root.Path(), base, error));
    ASSERT_TRUE(OpenOwnedFolder(base, "WireGuard", OwnedFolderAccess::Protected, folder, error));
    ASSERT_EQ(::symlink(outside.c_str(), folder.Child(item.plantedAt).c_str()), 0);

    // Starts at a step other than kNone, so the check below shows that success resets it.
    AtomicWriteStep failedAt = AtomicWriteStep::kCreate;
    ASSERT_TRUE(WriteFileAtomically(folder, "CorvaneVPN.conf", "[Interface]", error, &failedAt))
        << error.message();
    EXPECT_EQ(failedAt, AtomicWriteStep::kNone);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.Child("CorvaneVPN.conf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(folder.Child("CorvaneVPN.conf")), "[Interface]");
    // lstat finds even a dangling link, so -1 means that the temporary name itself is gone.
    EXPECT_EQ(::lstat(folder.Child("CorvaneVPN.conf.tmp").c_str(), &info), -1);
    EXPECT_EQ(Slurp(outside), "keep me");
  }

  TemporaryFolder root, elsewhere;
  FolderHandle base, folder;
  std::error_code error;
  ASSERT_TRUE(OpenFolder(root.Path(), base, error));
  ASSERT_TRUE(OpenOwnedFolder(base, "WireGuard", OwnedFolderAccess::Protected, folder, error));
  // The open handle stays with the renamed folder, now reached as "moved", while the old path
  // leads to the other scratch folder. A write that looked the path up again would land there.
  std::filesystem::rename(root.Child("WireGuard"), root.Child("moved"));
  std::filesystem::create_directory_symlink(elsewhere.Path(), root.Child("WireGuard"));
  ASSERT_TRUE(WriteFileAtomically(folder, "CorvaneVPN.conf", "held", error));
  EXPECT_EQ(Slurp(root.Child("moved/CorvaneVPN.conf")), "held");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Child("CorvaneVPN.conf")));
}

// A failed replacement names its step and leaves the file as it was.
TEST(OwnedFolderTest, AtomicWriteInAFolderThatFailsKeepsTheFile) {
  TemporaryFolder root;
  FolderHandle base, folder;
  std::error_code error;
  ASSERT_TRUE(OpenFolder(root.Path(), base, error));
  ASSERT_TRUE(OpenOwnedFolder(base, "Xray", OwnedFolderAccess::Protected, folder, error));
  // A folder in the way of the file cannot be renamed over.
  std::filesystem::create_directories(folder.Child("xray.json/child"));
  // Starts at kNone, so kReplace can only come from the failed call.
  AtomicWriteStep failedAt = AtomicWriteStep::kNone;
  EXPECT_FALSE(WriteFileAtomically(folder, "xray.json", "{}", error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kReplace);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Child("xray.json/child")));
  // The temporary file had already been created when the replacement failed, so the failure path
  // has to remove it.
  EXPECT_FALSE(std::filesystem::exists(folder.Child("xray.json.tmp")));
  // A folder at the temporary name cannot be removed for the temporary file.
  std::filesystem::create_directories(folder.Child("sing-box.json.tmp/child"));
  // The child keeps the folder non-empty, so a plain unlink or rmdir cannot clear the temporary
  // name and the write stops before the target is touched.
  EXPECT_FALSE(WriteFileAtomically(folder, "sing-box.json", "{}", error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kCreate);
  EXPECT_FALSE(std::filesystem::exists(folder.Child("sing-box.json")));
}

// Both kinds of separator count on this platform. A root keeps its separator, so "/state" gives
// "/" and "C:\state" gives "C:\", while a bare name gets "." as its parent.
TEST(OwnedFolderTest, PathSplitsIntoItsFolderAndLastEntry) {
  const struct {
    const char *path;
    bool valid;
    const char *parent;
    const char *name;
  } cases[] = {
      {"/var/lib/corvane/state", true, "/var/lib/corvane", "state"},
      {"state", true, ".", "state"},
      {"/state", true, "/", "state"},
      {"C:\\state", true, "C:\\", "state"},
      {"C:\\ProgramData\\CorvaneVPN", true, "C:\\ProgramData", "CorvaneVPN"},
      {"\\\\server\\share\\state", true, "\\\\server\\share", "state"},
      {"/var/lib/", false, "/var/lib", ""},
      {"", false, ".", ""},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.path);
    std::string parent, name;
    // The outputs are filled even on refusal: "/var/lib/" is invalid because its last entry is
    // empty, yet its parent is still "/var/lib".
    EXPECT_EQ(SplitEntryPath(item.path, parent, name), item.valid);
    EXPECT_EQ(parent, item.parent);
    EXPECT_EQ(name, item.name);
  }
}

}  // namespace
}  // namespace corvane::native
