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

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whatever holds a file's name in the service's own folder, writing it never
// reaches another file, never blocks and ends with a plain file of its own.
TEST(OwnedFolderTest, WritingReplacesAnythingButAPlainFileOfItsOwn) {
  const struct {
    const char *name;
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
    const std::string outside = root.Child("outside.txt");
    std::ofstream(outside) << "keep me";
    ::chmod(outside.c_str(), 0644);
    FolderHandle base, folder;
    std::error_code error;
    ASSERT_TRUE(OpenFolder(root.Path(), base, error));
    ASSERT_TRUE(OpenOwnedFolder(base, "Engine", 0700, folder, error)) << error.message();
    item.plant(folder.Child("runtime.log"), outside);

    UniqueFd fd = OpenOwnedFileForWriting(folder, "runtime.log", true, true, error);
    ASSERT_TRUE(fd.Valid()) << error.message();
    ASSERT_EQ(::write(fd.Get(), "line", 4), 4);
    fd.Reset();
    struct stat info {};
    ASSERT_EQ(::lstat(folder.Child("runtime.log").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(folder.Child("runtime.log")), "line");
    EXPECT_EQ(Slurp(outside), "keep me");
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // Reading takes plain files only.
    ::unlink(folder.Child("tail").c_str());
    ::mkfifo(folder.Child("tail").c_str(), 0600);
    EXPECT_FALSE(OpenRegularFileForReading(folder, "tail").Valid());
    EXPECT_TRUE(OpenRegularFileForReading(folder, "runtime.log").Valid());
  }
}

TEST(OwnedFolderTest, FolderOfItsOwnIsKeptAndTightenedAndAFileInTheWayIsRefused) {
  TemporaryFolder root;
  FolderHandle base, folder;
  std::error_code error;
  ASSERT_TRUE(OpenFolder(root.Path(), base, error));
  ASSERT_TRUE(OpenOwnedFolder(base, "Engine", 0700, folder, error));
  std::ofstream(folder.Child("kept")) << "x";
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_TRUE(OpenOwnedFolder(base, "Engine", 0700, folder, error));
  EXPECT_EQ(Slurp(folder.Child("kept")), "x");
  struct stat info {};
  ASSERT_EQ(::stat(folder.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  std::ofstream(root.Child("File")) << "in the way";
  EXPECT_FALSE(OpenOwnedFolder(base, "File", 0700, folder, error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_EQ(Slurp(root.Child("File")), "in the way");
}

}  // namespace
}  // namespace corvane::native
