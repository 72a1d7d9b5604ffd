/*
 * Exercises file replacement on a real folder that is made fresh for each test and deleted
 * afterwards. The path-based WriteFileAtomically covers ordinary writes and failures in creating
 * or renaming; ReplaceFileInFolder, which takes a folder descriptor and a fill function, lets a
 * test force a write failure or choose the temporary name. The tests finish by comparing contents
 * and the folder's listing, so a leftover temporary file shows up.
 */
#include "native/posix/atomic_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace corvane::files {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so comparing with non-empty text also proves
// that the file exists.
std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, which is why the pattern is a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "corvane-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Sorted because directory iteration has no fixed order. Hidden names are listed too, so a
  // hidden temporary file would be seen.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesWithTheModeAskedForAndLeavesNoTemporary) {
  const std::string path = (folder_ / "preferences.json").string();
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0644, error)) << error.message();
  // This umask would cut 0640 down to 0600 if the mode were only passed to open(), so the check
  // below proves that the exact mode is applied.
  const mode_t previous = ::umask(0077);
  ASSERT_TRUE(WriteFileAtomically(path, "second", 0640, error)) << error.message();
  ::umask(previous);
  EXPECT_EQ(Slurp(path), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"preferences.json"});
}

TEST_F(AtomicFileTest, EachFailedStepIsNamedAndKeepsThePreviousFile) {
  const std::string path = (folder_ / "state.json").string();
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(path, "kept", 0600, error));

  AtomicWriteStep failedAt = AtomicWriteStep::kNone;
  // The parent folder does not exist, so no temporary file can be made beside the target.
  EXPECT_FALSE(WriteFileAtomically((folder_ / "missing" / "state.json").string(), "lost", 0600,
                                   error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kCreate);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  // Fails without writing a byte; its error must reach the caller unchanged.
  const auto refuse = [](int, std::error_code &fillError) {
    fillError = std::make_error_code(std::errc::no_space_on_device);
    return false;
  };
  EXPECT_FALSE(ReplaceFileInFolder({folderFd, "state.json", {}, 0600}, refuse, error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kWrite);
  EXPECT_EQ(error, std::errc::no_space_on_device);

  // A file cannot be renamed over a directory, so this fails only at the last step, when the
  // temporary file already exists and has to be removed.
  fs::create_directories(folder_ / "blocked" / "child");
  EXPECT_FALSE(WriteFileAtomically((folder_ / "blocked").string(), "lost", 0600, error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kReplace);
  ::close(folderFd);

  EXPECT_EQ(Slurp(path), "kept");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"blocked", "state.json"}));
}

// A fixed temporary name that someone holds open is removed first, so what
// they write later never reaches the new file.
TEST_F(AtomicFileTest, AFixedTemporaryNameHeldOpenIsNeverWrittenInto) {
  const std::string planted = (folder_ / "xray.json.tmp").string();
  const int held = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  std::error_code error;
  const auto fill = [](int fd, std::error_code &fillError) {
    return WriteWholeFile(fd, "{\"log\":{}}", fillError);
  };
  ASSERT_TRUE(ReplaceFileInFolder({folderFd, "xray.json", "xray.json.tmp", 0600}, fill, error))
      << error.message();
  // The write succeeds because an open descriptor keeps its file after the name is gone, so only
  // the contents of xray.json show where the bytes went.
  ASSERT_EQ(::write(held, "planted", 7), 7);
  ::close(held);
  ::close(folderFd);
  EXPECT_EQ(Slurp(folder_ / "xray.json"), "{\"log\":{}}");
  EXPECT_EQ(Entries(), std::vector<std::string>{"xray.json"});
}

}  // namespace
}  // namespace corvane::files
