#include "service/client_authorization.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "native/files.h"
#include "native/paths.h"
#include "native/recording/manual_clock.h"
#include "native/temporary_folder.h"
#include "service/utf16.h"

namespace corvane::service {
namespace {

// The caller as the pipe would report it.
class FakeCaller final : public native::PipeConnection {
 public:
  FakeCaller(std::uint32_t pid, std::string image) : pid_(pid), image_(std::move(image)) {}
  std::uint32_t ClientProcessId() const override { return pid_; }
  bool ClientImagePath(std::string &path) const override {
    if (image_.empty()) return false;
    path = image_;
    return true;
  }
  bool ReadExact(void *, std::size_t, std::uint32_t, const native::Event *) override {
    ADD_FAILURE() << "the caller check reads nothing";
    return false;
  }
  bool WriteExact(const void *, std::size_t, std::uint32_t, const native::Event *) override {
    return false;
  }
  bool Flush(std::uint32_t, const native::Event *) override { return true; }
  // As the pipe tells it: the image by its file, a caller without one unverified.
  native::ClientImage CompareClientImage(const std::string &programPath) const override {
    struct stat image {};
    struct stat program {};
    if (pid_ == 0 || image_.empty() || ::stat(image_.c_str(), &image) != 0) {
      return native::ClientImage::Unverified;
    }
    if (::stat(programPath.c_str(), &program) != 0) return native::ClientImage::Other;
    return image.st_dev == program.st_dev && image.st_ino == program.st_ino
               ? native::ClientImage::Registered
               : native::ClientImage::Other;
  }
  bool NothingReceived() const override { return true; }
  bool ReadFromClientOnly() const override { return true; }
  void Disconnect() override {}

 private:
  std::uint32_t pid_;
  std::string image_;
};

std::string Utf16(const std::string &text) {
  return EncodeUtf16Le(text).value();
}

class ClientAuthorizationTest : public ::testing::Test {
 protected:
  ClientAuthorizationTest() {
    app_ = root_.Child("CorvaneVPN");
    std::error_code error;
    native::WriteFileAtomically(app_, "binary", error);
    native::ResolveFinalPath(app_, appFinal_);
    folder_ = root_.Child("Service");
    native::EnsureFolder(folder_, native::FolderAccess::Protected, error);
    file_ = native::CombinePath(folder_, kRegistrationFileName);
  }

  void WriteRegistration(const std::string &bytes, mode_t mode = 0600) {
    std::error_code error;
    ASSERT_TRUE(native::WriteFileAtomically(file_, bytes, error));
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
  }

  bool Authorize(const std::string &callerImage, std::string &refusal) {
    return AuthorizePipeClient(FakeCaller(4242, callerImage), folder_, refusal);
  }

  native::TemporaryFolder root_;
  std::string app_;
  std::string appFinal_;
  std::string folder_;
  std::string file_;
};

struct RegistrationCase {
  const char *name;
  std::string (*bytes)(const std::string &appPath);
  mode_t mode;
  const char *refusal;  // null: authorised
};

class RegistrationFormatTest : public ClientAuthorizationTest,
                               public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationFormatTest, DecidesTheCaller) {
  WriteRegistration(GetParam().bytes(appFinal_), GetParam().mode);
  std::string refusal;
  const bool authorised = Authorize(app_, refusal);
  if (GetParam().refusal == nullptr) {
    EXPECT_TRUE(authorised) << refusal;
  } else {
    EXPECT_FALSE(authorised);
    EXPECT_EQ(refusal, GetParam().refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistrationFormatTest,
    ::testing::Values(
        RegistrationCase{"ExactPath", [](const std::string &p) { return Utf16(p); }, 0600, nullptr},
        RegistrationCase{"TrailingCrLfNeverMatches",
                         [](const std::string &p) { return Utf16(p + "\r\n"); }, 0600,
                         kCallerMismatchText},
        RegistrationCase{"ByteOrderMarkIsNotSkipped",
                         [](const std::string &p) { return "\xFF\xFE" + Utf16(p); }, 0600,
                         kCallerMismatchText},
        // Paths are case-sensitive here: another case names another file.
        RegistrationCase{"OtherLetterCaseIsAnotherFile",
                         [](const std::string &p) {
                           std::string other = p;
                           other.replace(other.size() - 3, 3, "vpn");
                           return Utf16(other);
                         },
                         0600, kCallerMismatchText},
        RegistrationCase{"OddSize", [](const std::string &p) { return Utf16(p) + "x"; }, 0600,
                         kRegistrationInvalidText},
        RegistrationCase{
            "NulInside",
            [](const std::string &p) { return Utf16(p) + std::string(2, '\0') + "a\0"; }, 0600,
            kRegistrationInvalidText},
        RegistrationCase{"Empty", [](const std::string &) { return std::string(); }, 0600,
                         kRegistrationInvalidText},
        RegistrationCase{"LargestSizeIsRead",
                         [](const std::string &) { return Utf16(std::string(16384, 'a')); }, 0600,
                         kCallerMismatchText},
        RegistrationCase{"TooLarge",
                         [](const std::string &) { return Utf16(std::string(16385, 'a')); }, 0600,
                         kRegistrationInvalidText},
        RegistrationCase{"UnpairedSurrogate",
                         [](const std::string &p) { return Utf16(p) + std::string("\x00\xD8", 2); },
                         0600, kRegistrationInvalidText},
        // Anyone could have written a registration that others may change.
        RegistrationCase{"WritableByOthers", [](const std::string &p) { return Utf16(p); }, 0666,
                         kRegistrationInvalidText},
        RegistrationCase{"WritableByGroup", [](const std::string &p) { return Utf16(p); }, 0620,
                         kRegistrationInvalidText}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ClientAuthorizationTest, MissingRegistrationRefuses) {
  std::string refusal;
  EXPECT_FALSE(Authorize(app_, refusal));
  EXPECT_EQ(refusal, kRegistrationInvalidText);
}

TEST_F(ClientAuthorizationTest, RegistrationThroughALinkIsRefused) {
  const std::string elsewhere = root_.Child("elsewhere");
  std::error_code error;
  ASSERT_TRUE(native::WriteFileAtomically(elsewhere, Utf16(appFinal_), error));
  ASSERT_EQ(::symlink(elsewhere.c_str(), file_.c_str()), 0);
  std::string refusal;
  EXPECT_FALSE(Authorize(app_, refusal));
  EXPECT_EQ(refusal, kRegistrationInvalidText);
}

// Whatever stands in the registration's place is judged without waiting on it: a pipe there
// has no writer and would hold a reader that opened it to look.
TEST_F(ClientAuthorizationTest, NoFileInTheRegistrationsPlaceRefusesAtOnce) {
  for (const auto make : {+[](const char *path) { return ::mkfifo(path, 0600); },
                          +[](const char *path) { return ::mkdir(path, 0700); }}) {
    ::unlink(file_.c_str());
    ::rmdir(file_.c_str());
    ASSERT_EQ(make(file_.c_str()), 0);
    std::string refusal;
    EXPECT_FALSE(Authorize(app_, refusal));
    EXPECT_EQ(refusal, kRegistrationInvalidText);
  }
}

// Each change to the registration is seen by the next read.
struct KeptRegistrationCase {
  const char *name;
  // Changes the registration file in the folder; the text then expected, empty for refused.
  std::string (*change)(const std::string &file, const std::string &folder);
};

class KeptRegistrationTest : public ClientAuthorizationTest,
                             public ::testing::WithParamInterface<KeptRegistrationCase> {};

TEST_P(KeptRegistrationTest, FollowsTheFile) {
  WriteRegistration(Utf16("/first/CorvaneVPN"));
  std::string text;
  ASSERT_TRUE(ReadRegistrationFile(file_, text));
  ASSERT_TRUE(ReadRegistrationFile(file_, text));
  EXPECT_EQ(text, "/first/CorvaneVPN");
  const std::string expected = GetParam().change(file_, folder_);
  text.clear();
  EXPECT_EQ(ReadRegistrationFile(file_, text), !expected.empty());
  EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptRegistrationTest,
    ::testing::Values(KeptRegistrationCase{"ReplacedWithTheSameSize",
                                           [](const std::string &file, const std::string &) {
                                             std::error_code error;
                                             native::WriteFileAtomically(
                                                 file, Utf16("/other/CorvaneVPN"), error);
                                             return std::string("/other/CorvaneVPN");
                                           }},
                      KeptRegistrationCase{"RewrittenInPlaceLonger",
                                           [](const std::string &file, const std::string &) {
                                             std::FILE *out = std::fopen(file.c_str(), "r+b");
                                             const std::string bytes = Utf16("/first/CorvaneVPN2");
                                             std::fwrite(bytes.data(), 1, bytes.size(), out);
                                             std::fclose(out);
                                             return std::string("/first/CorvaneVPN2");
                                           }},
                      KeptRegistrationCase{"OpenedToOthers",
                                           [](const std::string &file, const std::string &) {
                                             ::chmod(file.c_str(), 0666);
                                             return std::string();
                                           }},
                      KeptRegistrationCase{"Removed",
                                           [](const std::string &file, const std::string &) {
                                             ::unlink(file.c_str());
                                             return std::string();
                                           }},
                      KeptRegistrationCase{"ReplacedByALink",
                                           [](const std::string &file, const std::string &folder) {
                                             const std::string elsewhere = folder + "/elsewhere";
                                             std::error_code error;
                                             native::WriteFileAtomically(
                                                 elsewhere, Utf16("/first/CorvaneVPN"), error);
                                             ::unlink(file.c_str());
                                             ::symlink(elsewhere.c_str(), file.c_str());
                                             return std::string();
                                           }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ClientAuthorizationTest, CallerWhoseImageIsGoneIsUnverified) {
  ASSERT_TRUE(RegisterAuthorizedClient(folder_, app_));
  std::string refusal;
  EXPECT_FALSE(Authorize("", refusal));
  EXPECT_EQ(refusal, kCallerUnresolvedText);
  EXPECT_FALSE(AuthorizePipeClient(FakeCaller(0, app_), folder_, refusal));
  EXPECT_EQ(refusal, kCallerUnresolvedText);
  EXPECT_FALSE(Authorize(root_.Child("deleted-binary"), refusal));
  EXPECT_EQ(refusal, kCallerUnresolvedText);
}

TEST_F(ClientAuthorizationTest, LinksOnEitherSideMeetAtTheFinalPath) {
  const std::string link = root_.Child("launcher");
  ASSERT_EQ(::symlink(app_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(RegisterAuthorizedClient(folder_, link));
  std::string stored;
  ASSERT_TRUE(ReadRegisteredClientPath(folder_, stored));
  EXPECT_EQ(stored, appFinal_);
  std::string refusal;
  EXPECT_TRUE(Authorize(link, refusal)) << refusal;
  EXPECT_TRUE(Authorize(root_.Path() + "/./CorvaneVPN", refusal)) << refusal;
}

TEST_F(ClientAuthorizationTest, RegistrationIsUtf16AndProtectedAndReplacesTheOldOne) {
  WriteRegistration(Utf16("/somewhere/else"), 0644);
  ASSERT_TRUE(RegisterAuthorizedClient(folder_, app_));
  std::error_code error;
  EXPECT_EQ(native::ReadFileLimited(file_, 65536, error).value_or(""), Utf16(appFinal_));
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(RegisterAuthorizedClient(folder_, root_.Child("missing")));
  EXPECT_FALSE(RegisterAuthorizedClient(root_.Child("no-folder"), app_));
}

TEST_F(ClientAuthorizationTest, NonAsciiPathsSurviveTheRoundTrip) {
  const std::string app = root_.Child("Corvané VPN 日本");
  std::error_code error;
  ASSERT_TRUE(native::WriteFileAtomically(app, "binary", error));
  ASSERT_TRUE(RegisterAuthorizedClient(folder_, app));
  std::string refusal;
  EXPECT_TRUE(Authorize(app, refusal)) << refusal;
}

// A refused caller's path reaches the diagnostic output as one printable
// line, and a flood of refusals writes a bounded number of lines.
class RefusalReportTest : public ::testing::Test {
 protected:
  native::ManualClock clock_;
  std::vector<std::string> writes_;
  RefusalReport report_{clock_, [this](std::string_view lines) { writes_.emplace_back(lines); }};
};

TEST_F(RefusalReportTest, PathsCannotPlantALine) {
  report_.Report("registered client path does not match caller", "/opt/app\r\nfake",
                 "/tmp/x\nCorvaneVPN WireGuard client authorization failed: forged\x1b[2J");
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0],
            "CorvaneVPN WireGuard client authorization failed: registered client path does not "
            "match caller; registered=/opt/app\\r\\nfake; caller=/tmp/x\\nCorvaneVPN WireGuard "
            "client authorization failed: forged\\x1B[2J\r\n");
}

TEST_F(RefusalReportTest, FloodIsSummedUpOncePerWindow) {
  for (int i = 0; i < 1000; ++i) report_.Report("caller executable could not be resolved", {}, {});
  ASSERT_EQ(writes_.size(), RefusalReport::kLinesPerWindow);
  clock_.Advance(RefusalReport::kWindowMillis - 1);
  report_.Report("caller executable could not be resolved", {}, {});
  EXPECT_EQ(writes_.size(), RefusalReport::kLinesPerWindow);
  clock_.Advance(1);
  report_.Report("caller executable could not be resolved", "/r", "/c");
  ASSERT_EQ(writes_.size(), RefusalReport::kLinesPerWindow + 1);
  EXPECT_EQ(writes_.back(),
            "CorvaneVPN WireGuard client authorization failed 996 more times, not shown\r\n"
            "CorvaneVPN WireGuard client authorization failed: caller executable could not be "
            "resolved; registered=/r; caller=/c\r\n");
}

struct Utf16Case {
  std::string utf8;
  std::string units;
};

class Utf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Test, EncodesAndDecodes) {
  EXPECT_EQ(EncodeUtf16Le(GetParam().utf8).value_or("<invalid>"), GetParam().units);
  EXPECT_EQ(DecodeUtf16Le(GetParam().units).value_or("<invalid>"), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16Test,
                         ::testing::Values(Utf16Case{"", ""}, Utf16Case{"/a", {"/\0a\0", 4}},
                                           Utf16Case{"\xC3\xA9", {"\xE9\0", 2}},
                                           Utf16Case{"\xE6\x97\xA5", {"\xE5\x65", 2}},
                                           Utf16Case{"\xF0\x9F\x98\x80", {"\x3D\xD8\x00\xDE", 4}}));

TEST(Utf16InvalidTest, RefusesBrokenText) {
  for (const std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xE6\x97"}) {
    EXPECT_FALSE(EncodeUtf16Le(bad).has_value()) << bad;
  }
  for (const std::string &bad :
       {std::string("a"), std::string("\x00\xDC", 2), std::string("\x00\xD8\x41\x00", 4)}) {
    EXPECT_FALSE(DecodeUtf16Le(bad).has_value());
  }
}

}  // namespace
}  // namespace corvane::service
