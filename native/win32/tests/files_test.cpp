/*
 * Exercises the file, folder and path functions against a real Windows file system. The tests work
 * in a temporary folder of their own, check the results through the same library and through
 * direct Win32 calls, and often list the folder to show that no helper file stays behind. Failures
 * are checked both as Win32 codes and as portable std::errc conditions. One fixture swaps the
 * system's access-list calls for recorded ones and must put the system's back afterwards. Tests
 * that need links or access lists skip themselves where the system does not keep them.
 */
#include "native/files.h"

#include <windows.h>
//
#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "common/files/atomic_file.h"
#include "native/error_text.h"
#include "native/paths.h"
#include "native/temporary_folder.h"
#include "native/win32/entry_security.h"
#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

namespace fs = std::filesystem;

// Reads up to 16 MiB (1 << 24 bytes). A failed read becomes a marker text, so a comparison fails
// with something readable instead of the caller handling an error.
std::string Read(const std::string &path) {
  std::error_code error;
  return ReadFileLimited(path, 1 << 24, error).value_or("<unreadable>");
}

// Lists one level only. The order of directory_iterator is unspecified, so the names are sorted
// and a test must write its expected list in sorted order. A folder that cannot be opened throws,
// which fails the test.
std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(fs::path(win32::Widen(folder)))) {
    names.push_back(win32::Narrow(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Wine answers TRUE to CreateSymbolicLinkW and makes nothing; a real Windows makes the link.
bool MakeFolderLink(const std::string &link, const std::string &target) {
  CreateSymbolicLinkW(win32::Widen(link).c_str(), win32::Widen(target).c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // This call reads the attributes of the link itself, not of its target, so the reparse bit tells
  // a link from an ordinary folder, and a name that was never made gives INVALID_FILE_ATTRIBUTES.
  const DWORD attributes = GetFileAttributesW(win32::Widen(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// GoogleTest builds a new fixture for each test, so names such as runtime.log can be reused
// between tests without one seeing the other's file.
class Win32FilesTest : public ::testing::Test {
 protected:
  TemporaryFolder root_{"corvane-files"};
};

TEST_F(Win32FilesTest, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
  const std::string path = root_.Child("state.json");
  std::error_code error;
  ASSERT_TRUE(files::WriteFileAtomically(path, "first", 0600, error)) << error.message();
  ASSERT_TRUE(WriteFileAtomically(path, "second", error)) << error.message();
  EXPECT_EQ(Read(path), "second");
  // The whole listing is compared, so a leftover helper file of whatever name would fail here.
  EXPECT_EQ(Entries(root_.Path()), std::vector<std::string>{"state.json"});
  // A replacement never marks the file hidden or temporary after its helper name.
  const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
}

// Each failure names its step, carries the Win32 code with the system's text, compares to
// the portable condition, and keeps the previous file.
TEST_F(Win32FilesTest, EachFailedStepIsNamedWithTheWindowsError) {
  const std::string kept = root_.Child("kept.json");
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(kept, "kept", error));

  files::AtomicWriteStep failedAt = files::AtomicWriteStep::kNone;
  // The parent folder does not exist, so the write stops at its first step. Windows reports a
  // missing parent as ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND, yet the code must still
  // equal the portable no_such_file_or_directory.
  EXPECT_FALSE(files::WriteFileAtomically(root_.Child("missing\\state.json"), "lost", 0600, error,
                                          &failedAt));
  EXPECT_EQ(failedAt, files::AtomicWriteStep::kCreate);
  EXPECT_EQ(error.value(), static_cast<int>(ERROR_PATH_NOT_FOUND));
  EXPECT_STREQ(error.category().name(), "win32");
  EXPECT_EQ(error.message(), FormatWindowsError(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  // A folder that is not empty holds the target name. The new contents can be written beside it,
  // and only the final replacement fails. The exact code is left open here; it just has to be
  // nonzero.
  const std::string blocked = root_.Child("blocked");
  ASSERT_TRUE(CreateFolder(blocked, error));
  ASSERT_TRUE(WriteFileAtomically(CombinePath(blocked, "child"), "x", error));
  EXPECT_FALSE(files::WriteFileAtomically(blocked, "lost", 0600, error, &failedAt));
  EXPECT_EQ(failedAt, files::AtomicWriteStep::kReplace);
  EXPECT_NE(error.value(), 0);

  // The failed replacement had already got past creating its helper file, so this listing also
  // proves that the helper is cleaned up on failure.
  EXPECT_EQ(Read(kept), "kept");
  EXPECT_EQ(Entries(root_.Path()), (std::vector<std::string>{"blocked", "kept.json"}));
}

TEST_F(Win32FilesTest, KindsFoldersAndTheNameInTheWay) {
  std::error_code error;
  const std::string folder = root_.Child("Logs");
  const std::string file = root_.Child("file.txt");
  ASSERT_TRUE(WriteFileInPlace(file, "x", error));
  ASSERT_TRUE(EnsureFolder(folder, FolderAccess::Default, error)) << error.message();
  EXPECT_TRUE(EnsureFolder(folder, FolderAccess::Default, error)) << "an existing folder counts";
  EXPECT_EQ(GetPathKind(folder), PathKind::Directory);
  EXPECT_EQ(GetPathKind(file), PathKind::File);
  EXPECT_EQ(GetPathKind(root_.Child("missing")), PathKind::Missing);

  // Both kinds of access must refuse a name held by a file and leave its contents alone. The error
  // is cleared on each pass so that the second cannot succeed on the code left by the first.
  for (const FolderAccess access : {FolderAccess::Default, FolderAccess::Protected}) {
    SCOPED_TRACE(static_cast<int>(access));
    error.clear();
    EXPECT_FALSE(EnsureFolder(file, access, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(Read(file), "x");
  }
  // Unlike EnsureFolder, which accepts a folder that is already there, CreateFolder treats an
  // existing one as a failure.
  EXPECT_FALSE(CreateFolder(folder, error));
  EXPECT_EQ(error.value(), static_cast<int>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(error, std::errc::file_exists);

  // Both separators are mixed on purpose, and none of the three levels exists yet, so one call has
  // to make a, then b, then c.
  ASSERT_TRUE(EnsureFolderTree(root_.Child("a\\b/c"), error)) << error.message();
  EXPECT_EQ(GetPathKind(root_.Child("a\\b\\c")), PathKind::Directory);
  EXPECT_FALSE(EnsureFolderTree(CombinePath(file, "under"), error));
}

TEST_F(Win32FilesTest, ReadsWithinTheLimitWritesInPlaceAndRemoves) {
  const std::string path = root_.Child("windows_state.txt");
  std::error_code error;
  ASSERT_TRUE(WriteFileInPlace(path, "stage=connected\n", error));
  // The second text is shorter than the first, 2 bytes against 16, so a write that did not
  // truncate would leave the tail of the old text behind.
  ASSERT_TRUE(WriteFileInPlace(path, "x\n", error));
  EXPECT_EQ(Read(path), "x\n") << "an existing file is truncated";
  EXPECT_EQ(FileSize(path), 2u);
  EXPECT_EQ(ReadFileLimited(path, 2, error), "x\n") << "exactly the limit is still read";
  // The file holds 2 bytes, so a limit of 2 succeeds and a limit of 1 gives no text at all rather
  // than the first byte.
  EXPECT_FALSE(ReadFileLimited(path, 1, error));
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_FALSE(ReadFileLimited(root_.Child("missing"), 10, error));
  EXPECT_EQ(error.value(), static_cast<int>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(RemoveFile(path, error));
  EXPECT_TRUE(RemoveFile(path, error)) << "a file that is not there counts as removed";
  EXPECT_EQ(GetPathKind(path), PathKind::Missing);
  EXPECT_FALSE(FileSize(path));
}

// A log or state file stays open in its writer (an engine, the service) while another reads
// it: the read shares the file as POSIX would, and the writer goes on writing and replacing.
TEST_F(Win32FilesTest, AFileHeldOpenByItsWriterIsStillRead) {
  const std::string path = root_.Child("runtime.log");
  std::error_code error;
  ASSERT_TRUE(WriteFileInPlace(path, "first\n", error));
  // Windows checks sharing both ways. This handle holds append and delete access, so a reader that
  // did not itself share writing and deleting would be turned away with a sharing violation,
  // however much the writer shares.
  HANDLE writer = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(ReadFileLimited(path, 1 << 10, error), "first\n") << error.message();
  EXPECT_EQ(ReadFileHead(path, 1 << 10, error), "first\n") << error.message();
  DWORD wrote = 0;
  // The handle has append access without general write access, so the 7 bytes land at the end of
  // the file without a seek.
  EXPECT_TRUE(WriteFile(writer, "second\n", 7, &wrote, nullptr));
  CloseHandle(writer);
  EXPECT_EQ(Read(path), "first\nsecond\n");
}

TEST_F(Win32FilesTest, OnlyAnEmptyFolderIsRemoved) {
  const std::string full = root_.Child("full");
  const std::string empty = root_.Child("empty");
  std::error_code error;
  ASSERT_TRUE(CreateFolder(full, error));
  ASSERT_TRUE(CreateFolder(empty, error));
  ASSERT_TRUE(WriteFileInPlace(CombinePath(full, "log.bin"), "x", error));
  // The result must be false and the file inside must survive: the removal does not go into the
  // folder's contents.
  EXPECT_FALSE(RemoveEmptyFolder(full));
  EXPECT_EQ(GetPathKind(CombinePath(full, "log.bin")), PathKind::File);
  EXPECT_TRUE(RemoveEmptyFolder(empty));
  EXPECT_EQ(GetPathKind(empty), PathKind::Missing);
  EXPECT_FALSE(RemoveEmptyFolder(empty)) << "nothing there, nothing removed";
}

TEST_F(Win32FilesTest, HeadAndTailReadOnlyWhatTheyNeed) {
  std::string contents;
  // The lines come to 70 + 720 + 8100 + 10000 = 18890 bytes, for numbers of one to four digits,
  // which is well over the 5000 asked for below.
  for (int i = 0; i < 2000; ++i) contents += "line " + std::to_string(i) + "\n";
  const std::string path = root_.Child("runtime.log");
  std::error_code error;
  ASSERT_TRUE(WriteFileInPlace(path, contents, error));

  const auto head = ReadFileHead(path, 5000, error);
  ASSERT_TRUE(head);
  // The head may run past the size asked for but must not take in the whole file, so callers have
  // to accept more than 5000 bytes. Whatever comes back must be an exact prefix of the contents.
  EXPECT_GE(head->size(), 5000u);
  EXPECT_LT(head->size(), contents.size());
  EXPECT_EQ(contents.compare(0, head->size(), *head), 0);
  EXPECT_EQ(ReadFileHead(path, contents.size() + 1, error), contents) << "a smaller file whole";
  EXPECT_FALSE(ReadFileHead(root_.Child("missing"), 10, error));
  EXPECT_EQ(error.value(), static_cast<int>(ERROR_FILE_NOT_FOUND));

  EXPECT_EQ(ReadFileTail(path, 100), contents.substr(contents.size() - 100));
  EXPECT_EQ(ReadFileTail(path, contents.size() + 100), contents);
  // The tail call takes no error argument, so a missing file and a folder look the same to the
  // caller as an empty file.
  EXPECT_EQ(ReadFileTail(root_.Child("missing"), 100), "");
  EXPECT_EQ(ReadFileTail(root_.Path(), 100), "") << "a folder is no file";
}

TEST_F(Win32FilesTest, CopyReplacesTheTargetInOneStep) {
  const std::string source = root_.Child("source.exe");
  const std::string target = root_.Child("target.exe");
  std::error_code error;
  ASSERT_TRUE(WriteFileInPlace(source, std::string(200000, 'p'), error));
  ASSERT_TRUE(WriteFileInPlace(target, "old", error));
  ASSERT_TRUE(CopyFileAtomically(source, target, error)) << error.message();
  EXPECT_EQ(Read(target), std::string(200000, 'p'));
  // A missing source must fail before the target is touched: the target still holds the earlier
  // copy, and the listing below shows no partial file.
  EXPECT_FALSE(CopyFileAtomically(root_.Child("missing.exe"), target, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(Read(target), std::string(200000, 'p'));
  EXPECT_EQ(Entries(root_.Path()), (std::vector<std::string>{"source.exe", "target.exe"}));
}

TEST_F(Win32FilesTest, AppendsWholeWritesAndEmptiesAnOversizedFile) {
  const std::string log = root_.Child("service.log");
  std::error_code error;
  ASSERT_TRUE(AppendToFile(log, "one\n", 100, error)) << error.message();
  ASSERT_TRUE(AppendToFile(log, "two\n", 100, error));
  EXPECT_EQ(Read(log), "one\ntwo\n");
  // The log already holds 8 bytes, over the limit of 4, so it is emptied before the append. The
  // new text is 6 bytes and is still written whole: the limit decides when to empty the file, and
  // does not cut the write.
  ASSERT_TRUE(AppendToFile(log, "three\n", 4, error));
  EXPECT_EQ(Read(log), "three\n") << "a file over the limit is emptied first";

  const std::string folder = root_.Child("folder.log");
  ASSERT_TRUE(CreateFolder(folder, error));
  EXPECT_FALSE(AppendToFile(folder, "x", 100, error));

  // This part stands last because a skip ends the test, and the checks above should run even where
  // hard links cannot be made. Both names share one set of data, so reading through the second
  // name would show any byte the refused append had written.
  const std::string linked = root_.Child("linked.log");
  if (!CreateHardLinkW(win32::Widen(linked).c_str(), win32::Widen(log).c_str(), nullptr)) {
    GTEST_SKIP() << "this system makes no hard links";
  }
  EXPECT_FALSE(AppendToFile(log, "leak", 100, error)) << "a file with a second name is refused";
  EXPECT_EQ(error, std::errc::operation_not_permitted);
  EXPECT_EQ(Read(linked), "three\n");
}

// On Windows the folder's list is cut off from inheritance and admits only this user, the
// system and the administrators. Wine accepts the list and keeps none of it.
TEST_F(Win32FilesTest, ProtectedFolderKeepsAProtectedAccessList) {
  const std::string folder = root_.Child("WireGuard");
  std::error_code error;
  ASSERT_TRUE(EnsureFolder(folder, FolderAccess::Protected, error)) << error.message();
  EXPECT_EQ(GetPathKind(folder), PathKind::Directory);
  EXPECT_TRUE(EnsureFolder(folder, FolderAccess::Protected, error)) << error.message();
  // The file is written first and protected by a separate call. These steps must succeed on every
  // system; only the checks that read the list back depend on the system keeping it, so the skip
  // comes after them.
  const std::string file = CombinePath(folder, "wg0.conf");
  ASSERT_TRUE(WriteFileAtomically(file, "[Interface]\n", error));
  EXPECT_TRUE(ProtectPath(file));
  if (!IsPathProtected(folder)) {
    GTEST_SKIP() << "this system keeps no access list it is given (Wine: SetSecurityInfo "
                    "succeeds and keeps no DACL); needs a Windows machine";
  }
  EXPECT_TRUE(IsPathProtected(file));
  EXPECT_FALSE(IsPathProtected(root_.Child("missing")));
}

// The recorded access lists the service's Wine tests run on: what is applied reads back, the
// file checks judge it as they judge the system's, and it follows the file, not its name.
class Win32RecordedAccessListsTest : public Win32FilesTest {
 protected:
  // UseEntrySecurity replaces the table that EntrySecurity() hands out to later calls, not
  // something held by this fixture. TearDown must therefore restore the system's table, or the
  // tests that run afterwards would work on the records.
  void SetUp() override { win32::UseEntrySecurity(win32::RecordingEntrySecurityApi(records_)); }
  void TearDown() override { win32::UseEntrySecurity(win32::SystemEntrySecurityApi()); }

  // A list granting sid rights, applied through the table as ProtectPath applies its own.
  DWORD Apply(const std::string &path, WELL_KNOWN_SID_TYPE sid, DWORD rights, bool isProtected) {
    unsigned char bytes[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof bytes;
    if (!CreateWellKnownSid(sid, nullptr, bytes, &size)) return GetLastError();
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = rights;
    grant.grfAccessMode = SET_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID this field holds a pointer to the SID instead of a name, hence the cast.
    // The bytes must stay alive until SetEntriesInAclW has built the list from them.
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(bytes);
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &grant, nullptr, &list) != ERROR_SUCCESS) return GetLastError();
    // SetEntriesInAclW allocates the list and leaves it to the caller to free with LocalFree. The
    // owner is set up here so that the early return below frees it too.
    std::unique_ptr<void, win32::LocalFreeDeleter> freed(list);
    win32::FileHandle entry(CreateFileW(win32::Widen(path).c_str(),
                                        READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry) return GetLastError();
    // The protected flag cuts the list off from inheritance. Without it only the list itself is
    // set, which is what the inheriting case in the table below needs.
    return win32::EntrySecurity().setSecurityInfo(
        entry.Get(),
        DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : 0), list);
  }

  // The records live outside root_, so they do not turn up in its listings. This member must stay
  // declared before records_, whose initializer already calls it.
  TemporaryFolder recordsRoot_{"corvane-access-lists"};
  std::string records_ = recordsRoot_.Child("records");
};

TEST_F(Win32RecordedAccessListsTest, AnAppliedListReadsBackAndFollowsTheFile) {
  const std::string file = root_.Child("authorized-client.path");
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(file, "C:\\CorvaneVPN.exe", error)) << error.message();
  // Nothing has been applied to the new file yet, so it counts as unprotected until ProtectPath
  // runs.
  EXPECT_FALSE(IsPathProtected(file));
  ASSERT_TRUE(ProtectPath(file));
  EXPECT_TRUE(IsPathProtected(file));
  const auto stamp = GetFileStamp(file);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_TRUE(stamp->isProtected);
  const std::string moved = root_.Child("moved.path");
  // A rename within the volume keeps the same file under another name, so the applied list has to
  // be found under the new name.
  ASSERT_TRUE(MoveFileExW(win32::Widen(file).c_str(), win32::Widen(moved).c_str(), 0));
  EXPECT_TRUE(IsPathProtected(moved));

  // Another file written in its place is a new entry with no list of its own.
  ASSERT_TRUE(WriteFileAtomically(file, "C:\\Other.exe", error)) << error.message();
  EXPECT_FALSE(IsPathProtected(file));
}

TEST_F(Win32RecordedAccessListsTest, TheChecksJudgeTheRecordedList) {
  // Each case applies one grant and gives the answer expected from IsPathProtected in the field
  // trusted. Read access for everyone is accepted, while the right to write data or change the
  // list is not when it goes to a broad group. A list still open to inheritance is refused even if
  // it names the system alone.
  struct Case {
    const char *what;
    WELL_KNOWN_SID_TYPE sid;
    DWORD rights;
    bool isProtected;
    bool trusted;
  };
  const Case cases[] = {
      {"the system alone, cut off", WinLocalSystemSid, GENERIC_ALL, true, true},
      {"everyone may read, cut off", WinWorldSid, GENERIC_READ, true, true},
      {"everyone may write", WinWorldSid, FILE_WRITE_DATA, true, false},
      {"users may change the list", WinBuiltinUsersSid, WRITE_DAC, true, false},
      {"the system alone, inheriting", WinLocalSystemSid, GENERIC_ALL, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The same name serves every case. The atomic write puts a new file there each time, so the
    // list applied in the previous case does not carry over.
    const std::string file = root_.Child("entry");
    std::error_code error;
    ASSERT_TRUE(WriteFileAtomically(file, "x", error)) << error.message();
    ASSERT_EQ(Apply(file, c.sid, c.rights, c.isProtected), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(IsPathProtected(file), c.trusted);
  }
}

// A file's stamp stays while it is left alone and moves with a replacement; its protection is
// the one IsPathProtected reads.
TEST_F(Win32FilesTest, StampNamesTheFileAndItsLastChange) {
  const std::string file = root_.Child("authorized-client.path");
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(file, "first", error)) << error.message();
  const std::optional<FileStamp> first = GetFileStamp(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, PathKind::File);
  EXPECT_EQ(first->size, 5u);
  // The value is compared with IsPathProtected rather than with a fixed answer, because a plain
  // file's protection depends on the system the test runs on.
  EXPECT_EQ(first->isProtected, IsPathProtected(file));
  EXPECT_EQ(GetFileStamp(file), first);
  ASSERT_TRUE(WriteFileAtomically(file, "second", error)) << error.message();
  // The replacement differs in size as well, 6 bytes against 5, and is a different file under the
  // same name.
  EXPECT_NE(GetFileStamp(file), first);
  EXPECT_EQ(GetFileStamp(root_.Path())->kind, PathKind::Directory);
  EXPECT_FALSE(GetFileStamp(root_.Child("missing")).has_value());
}

// A link planted in a protected folder's name is set aside, never followed: the folder made
// is a new one, and the link's target stays as it was.
TEST_F(Win32FilesTest, APlantedLinkIsSetAsideNotFollowed) {
  const std::string elsewhere = root_.Child("elsewhere");
  const std::string link = root_.Child("Xray");
  std::error_code error;
  ASSERT_TRUE(CreateFolder(elsewhere, error));
  if (!MakeFolderLink(link, elsewhere)) {
    GTEST_SKIP() << "this system makes no symbolic links (Wine: CreateSymbolicLinkW returns "
                    "TRUE and creates nothing); needs a Windows machine";
  }
  // A link counts as neither a folder nor a file, even though its target is a folder.
  EXPECT_EQ(GetPathKind(link), PathKind::Other);
  EXPECT_FALSE(ProtectPath(link)) << "a link is refused, never its target protected";
  // A protected folder takes over the name: the link gives way and a real folder is made there.
  // The checks below show that it is not the target under another name and that nothing was
  // written into the target.
  ASSERT_TRUE(EnsureFolder(link, FolderAccess::Protected, error)) << error.message();
  EXPECT_EQ(GetPathKind(link), PathKind::Directory);
  std::string final;
  ASSERT_TRUE(ResolveFinalPath(link, final));
  EXPECT_FALSE(PathsReferToSameFile(link, elsewhere));
  EXPECT_TRUE(Entries(elsewhere).empty());
  const std::string plain = root_.Child("Logs");
  ASSERT_TRUE(MakeFolderLink(plain, elsewhere));
  // Default access does not set the link aside as protected access does. It fails as if a file
  // held the name, so the caller sees file_exists.
  EXPECT_FALSE(EnsureFolder(plain, FolderAccess::Default, error))
      << "a link in a folder's name is not taken for the folder";
  EXPECT_EQ(error, std::errc::file_exists);
}

TEST_F(Win32FilesTest, PathsCompareAndResolveAsWindowsReadsThem) {
  std::error_code error;
  const std::string file = root_.Child("Config.JSON");
  ASSERT_TRUE(WriteFileInPlace(file, "{}", error));
  // One separator goes between the parts whether or not the folder already ends in one.
  EXPECT_EQ(CombinePath("C:\\data", "log"), "C:\\data\\log");
  EXPECT_EQ(CombinePath("C:\\data\\", "log"), "C:\\data\\log");
  EXPECT_EQ(root_.Child("x"), root_.Path() + "\\x");

  struct Case {
    const char *left;
    const char *right;
    bool equal;
  };
  // Letter case is ignored outside ASCII too, as the third pair shows with a UTF-8 letter in both
  // cases. A trailing separator counts as a difference, so callers must not expect the comparison
  // to tidy the paths first.
  for (const Case &item :
       {Case{"C:\\Program Files\\CorvaneVPN", "c:\\PROGRAM FILES\\corvanevpn", true},
        Case{"C:\\a\\b", "C:\\a\\c", false}, Case{"C:\\\xc3\x84", "c:\\\xc3\xa4", true},
        Case{"C:\\a", "C:\\a\\", false}}) {
    SCOPED_TRACE(std::string(item.left) + " | " + item.right);
    EXPECT_EQ(PathsEqual(item.left, item.right), item.equal);
  }

  std::string final;
  ASSERT_TRUE(ResolveFinalPath(file, final));
  EXPECT_EQ(final.rfind("\\\\?\\", 0), std::string::npos) << final;
  EXPECT_TRUE(PathsEqual(final, file)) << final << " vs " << file;
  // Another spelling of the same file: other letter case, forward slashes, a "." step.
  std::string spelled = root_.Path() + "/./config.json";
  // The text differs from the stored path in three ways, so a match has to come from the file
  // itself and not from comparing the strings.
  EXPECT_TRUE(PathsReferToSameFile(spelled, file));
  EXPECT_FALSE(PathsReferToSameFile(root_.Child("missing"), file));
  EXPECT_FALSE(ResolveFinalPath(root_.Child("missing"), final));
}

// Programs are found as Windows finds them (SearchPathW's standard order), files as
// GetFileAttributesW sees them.
TEST_F(Win32FilesTest, ProgramsAndFilesAreFoundAsWindowsFindsThem) {
  std::error_code error;
  const std::string file = root_.Child("xray.exe");
  ASSERT_TRUE(WriteFileInPlace(file, "x", error));
  EXPECT_TRUE(ExistsAsFile(file));
  EXPECT_FALSE(ExistsAsFile(root_.Path()));
  EXPECT_FALSE(ExistsAsFile(root_.Child("missing.exe")));
  EXPECT_FALSE(ExistsAsFile(""));

  const std::string found = FindProgramOnPath(ProcessEnvironment(), "cmd.exe");
  EXPECT_TRUE(ExistsAsFile(found)) << found;
  // The part after the last backslash is the bare file name. It is compared without regard to case
  // because the spelling that comes back may not be the one asked for.
  EXPECT_TRUE(PathsEqual(found.substr(found.find_last_of('\\') + 1), "CMD.EXE")) << found;
  EXPECT_EQ(FindProgramOnPath(ProcessEnvironment(), "corvane-no-such-program.exe"), "");
}

TEST(Win32PathsTest, TheModulePathIsThisRunningProgram) {
  const std::string path = GetModuleFilePath();
  // This has to stop the test: with a path shorter than 4 characters, size() - 4 below would wrap
  // around and substr would throw.
  ASSERT_GT(path.size(), 4u);
  EXPECT_TRUE(PathsEqual(path.substr(path.size() - 4), ".exe")) << path;
  EXPECT_EQ(GetPathKind(path), PathKind::File);
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
}

TEST(Win32TemporaryFolderTest, AFreshFolderGoneWithItsContents) {
  std::string path;
  {
    // Two folders with the same prefix exist at once and must get different paths. The path is
    // copied to the outer variable because the removal happens when this block ends, after which
    // first can no longer be asked.
    TemporaryFolder first("corvane-temp");
    TemporaryFolder second("corvane-temp");
    path = first.Path();
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_EQ(GetPathKind(path), PathKind::Directory);
    std::error_code error;
    ASSERT_TRUE(EnsureFolderTree(first.Child("deep\\er"), error));
    // The nested file makes the folder non-empty at two levels, so the check after the block
    // passes only if the destructor removes the whole tree.
    ASSERT_TRUE(WriteFileInPlace(first.Child("deep\\er\\file"), "x", error));
  }
  EXPECT_EQ(GetPathKind(path), PathKind::Missing);
}

}  // namespace
}  // namespace corvane::native
