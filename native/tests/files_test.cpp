/*
 * Exercises the file helpers against a real temporary folder, looking at the modes, contents and
 * entry counts they leave on disk. Each test gets its own root, so counting the entries in it
 * shows whether a failed or finished write left a temporary file behind. Several cases put a link,
 * a pipe or another user's folder in the way and check that the helper refuses it or puts it
 * aside.
 */
#include "native/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the set-id
// and sticky bits, so an unexpected one fails the comparison too.
mode_t ModeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A failed read gives a marker text, so the comparison in the caller fails with something
// readable. The limit of 16 MiB is well above what the tests write.
std::string Read(const std::string &path) {
  std::error_code error;
  return ReadFileLimited(path, 1 << 24, error).value_or("<unreadable>");
}

// Counts direct entries only, folders included, without going into them.
size_t EntriesIn(const std::string &folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class FilesTest : public ::testing::Test {
 protected:
  TemporaryFolder root_;
};

TEST_F(FilesTest, ProtectedFolderIsPrivateAndExistingFolderCounts) {
  const std::string folder = root_.Child("WireGuard");
  std::error_code error;
  ASSERT_TRUE(EnsureFolder(folder, FolderAccess::Protected, error)) << error.message();
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_TRUE(IsPathProtected(folder));
  // A second call on the folder just made must succeed too, as callers need not check for it
  // first.
  EXPECT_TRUE(EnsureFolder(folder, FolderAccess::Protected, error));
}

TEST_F(FilesTest, FileInTheWayOfAFolderFails) {
  const std::string path = root_.Child("Xray");
  std::ofstream(path) << "not a folder";
  std::error_code error;
  EXPECT_FALSE(EnsureFolder(path, FolderAccess::Protected, error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(GetPathKind(path), PathKind::File);
}

// Where others may create folders, one another user made first is theirs:
// a protected folder is made anew (theirs left aside), any other refused.
TEST_F(FilesTest, FolderAnotherUserMadeIsNotTaken) {
  // Only root can give a folder away with chown, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user's";
  const std::string planted = root_.Child("planted");
  std::error_code error;
  for (const char *name : {"planted", "plain"}) {
    ASSERT_EQ(::mkdir(root_.Child(name).c_str(), 0777), 0);
    ASSERT_EQ(::chown(root_.Child(name).c_str(), 65534, 65534), 0);
  }
  // A file inside the folder shows later which folder stands at the name.
  std::ofstream(root_.Child("planted/theirs")) << "kept open by them";

  ASSERT_TRUE(EnsureFolder(planted, FolderAccess::Protected, error)) << error.message();
  EXPECT_TRUE(IsPathProtected(planted));
  EXPECT_EQ(ModeOf(planted), 0700u);
  // The file is gone from this path, so the name now leads to a new folder and not to the old one
  // with its owner changed.
  EXPECT_EQ(GetPathKind(root_.Child("planted/theirs")), PathKind::Missing);

  // Without protection the foreign folder is not replaced; the call fails and reports the reason.
  EXPECT_FALSE(EnsureFolder(root_.Child("plain"), FolderAccess::Default, error));
  EXPECT_EQ(error, std::errc::operation_not_permitted);
  EXPECT_FALSE(EnsureFolderTree(root_.Child("plain"), error));
  EXPECT_EQ(error, std::errc::operation_not_permitted);
}

TEST_F(FilesTest, FolderTreeCreatesParents) {
  std::error_code error;
  ASSERT_TRUE(EnsureFolderTree(root_.Child("a/b/c"), error));
  EXPECT_EQ(GetPathKind(root_.Child("a/b/c")), PathKind::Directory);
}

TEST_F(FilesTest, ProtectPathTightensLooseFilesAndRefusesLinks) {
  const std::string file = root_.Child("config.json");
  std::ofstream(file) << "{}";
  // Set by chmod, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_FALSE(IsPathProtected(file));
  ASSERT_TRUE(ProtectPath(file));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_TRUE(IsPathProtected(file));

  const std::string program = root_.Child("sing-box.exe");
  std::ofstream(program) << "#!";
  ASSERT_EQ(::chmod(program.c_str(), 0775), 0);
  ASSERT_TRUE(ProtectPath(program));
  // The owner's execute bit survives while group and others lose everything: 0775 becomes 0700, as
  // 0666 became 0600 above.
  EXPECT_EQ(ModeOf(program), 0700u) << "a protected program can still be run";
  EXPECT_TRUE(IsPathProtected(program));

  const std::string link = root_.Child("link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  // The link points at a file that is already protected, so the refusal is due to the link itself.
  EXPECT_FALSE(ProtectPath(link));
  EXPECT_FALSE(IsPathProtected(link));
}

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const std::string path = root_.Child("sing-box.json");
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(path, "first", error));
  // The second write goes over an existing file with much longer content, so a partial write would
  // show in the comparison.
  ASSERT_TRUE(WriteFileAtomically(path, std::string(100000, 'x'), error));
  EXPECT_EQ(Read(path), std::string(100000, 'x'));
  EXPECT_EQ(ModeOf(path), 0600u);
  // The one entry is the target, so no temporary file remains.
  EXPECT_EQ(EntriesIn(root_.Path()), 1u);

  // Empty content is a valid write that leaves an empty file, not an error.
  ASSERT_TRUE(WriteFileAtomically(path, "", error));
  EXPECT_EQ(Read(path), "");
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolderFailsCleanly) {
  std::error_code error;
  EXPECT_FALSE(WriteFileAtomically(root_.Child("missing/file"), "x", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // The missing parent is not created on the way.
  EXPECT_EQ(EntriesIn(root_.Path()), 0u);
}

TEST_F(FilesTest, AtomicWriteOverAFolderKeepsTheFolder) {
  const std::string path = root_.Child("target");
  std::filesystem::create_directory(path);
  std::error_code error;
  EXPECT_FALSE(WriteFileAtomically(path, "x", error));
  EXPECT_EQ(GetPathKind(path), PathKind::Directory);
  // The one entry is the folder itself, so the failed write removed its temporary file.
  EXPECT_EQ(EntriesIn(root_.Path()), 1u);
}

TEST_F(FilesTest, AtomicCopyReplacesTheTargetAndKeepsAProgramRunnable) {
  const std::string source = root_.Child("sing-box.exe");
  const std::string target = root_.Child("installed.exe");
  std::ofstream(source) << std::string(200000, 'p');
  ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
  std::ofstream(target) << "old";
  std::error_code error;
  ASSERT_TRUE(CopyFileAtomically(source, target, error)) << error.message();
  EXPECT_EQ(Read(target), std::string(200000, 'p'));
  // The mode comes from the source, not from the old target and not the 0600 a plain atomic write
  // gives.
  EXPECT_EQ(ModeOf(target), 0755u);
  // Source and target, with no temporary file beside them.
  EXPECT_EQ(EntriesIn(root_.Path()), 2u);

  EXPECT_FALSE(CopyFileAtomically(root_.Child("missing.exe"), target, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // A copy that fails on its source must leave the installed file as it was.
  EXPECT_EQ(Read(target), std::string(200000, 'p'));
}

// One starting size and the size expected after a six-byte line is appended with a limit of 64.
struct AppendCase {
  const char *name;
  size_t existingBytes;
  size_t expectedBytes;
};

class AppendToFileTest : public FilesTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendToFileTest, EmptiesOnlyAboveTheLimit) {
  constexpr std::uint64_t kLimit = 64;
  const std::string path = root_.Child("runtime.log");
  std::error_code error;
  if (GetParam().existingBytes > 0) {
    // The setup uses a far larger limit, so only the append under test can empty the file.
    ASSERT_TRUE(AppendToFile(path, std::string(GetParam().existingBytes, 'a'), 1 << 20, error));
  }
  // The size is compared before the line is added. At 64 bytes the file is not above the limit and
  // grows to 64 + 6 = 70; at 65 it is emptied first and ends at 6.
  ASSERT_TRUE(AppendToFile(path, "line\r\n", kLimit, error));
  EXPECT_EQ(FileSize(path).value_or(0), GetParam().expectedBytes);
  EXPECT_EQ(ModeOf(path), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AppendToFileTest,
                         ::testing::Values(AppendCase{"NewFile", 0, 6},
                                           AppendCase{"AtTheLimit", 64, 70},
                                           AppendCase{"AboveTheLimit", 65, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

// A name planted where a log goes must neither stall the writer nor lead it
// to another file.
TEST_F(FilesTest, AppendRefusesAnythingButAPlainFileOfItsOwn) {
  const std::string outside = root_.Child("outside");
  std::ofstream(outside) << "keep";
  const struct {
    const char *name;
    int (*plant)(const char *outside, const char *path);
  } cases[] = {
      {"fifo", [](const char *, const char *path) { return ::mkfifo(path, 0666); }},
      {"link", [](const char *target, const char *path) { return ::symlink(target, path); }},
      {"hard link", [](const char *target, const char *path) { return ::link(target, path); }},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    const std::string path = root_.Child(std::string("log-") + item.name);
    ASSERT_EQ(item.plant(outside.c_str(), path.c_str()), 0);
    std::error_code error;
    // A plain blocking open of the pipe for writing would hang here, as nothing reads from it. For
    // both links a write would land in the outside file, which the next check reads.
    EXPECT_FALSE(AppendToFile(path, "line", 1 << 20, error));
    EXPECT_EQ(Read(outside), "keep");
  }
}

TEST_F(FilesTest, ReadLimitedRefusesLargerFiles) {
  const std::string path = root_.Child("authorized-client.path");
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(path, std::string(11, 'a'), error));
  // The limit is inclusive: 11 bytes pass a limit of 11 and fail one of 10, with no shortened
  // content returned.
  EXPECT_EQ(ReadFileLimited(path, 11, error).value_or(""), std::string(11, 'a'));
  EXPECT_FALSE(ReadFileLimited(path, 10, error).has_value());
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_FALSE(ReadFileLimited(root_.Child("none"), 10, error).has_value());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, RemoveFileTreatsMissingAsRemoved) {
  const std::string path = root_.Child("x");
  std::ofstream(path) << "x";
  std::error_code error;
  EXPECT_TRUE(RemoveFile(path, error));
  EXPECT_EQ(GetPathKind(path), PathKind::Missing);
  // Removing again succeeds, since the wanted state already holds.
  EXPECT_TRUE(RemoveFile(path, error));
}

}  // namespace
}  // namespace corvane::native
