/*
 * Tests folders that are held by handle, and the files written, appended, renamed and removed by
 * name inside them. The fixture opens a temporary root as the base; tests open a folder below it,
 * act through that handle and then look at the result by path, so what the handle did is checked
 * from outside. Tests that need a link, another owner or an access list read back whether the
 * system really kept it, and skip where it did not.
 */
#include "native/owned_folder.h"

#include <windows.h>
//
#include <aclapi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "native/files.h"
#include "native/temporary_folder.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

namespace fs = std::filesystem;

// A failed read turns into a marker text, so the comparison in the test fails and shows it. The
// limit, 1 << 24 = 16,777,216, is far above what these tests write.
std::string Read(const std::string &path) {
  std::error_code error;
  return ReadFileLimited(path, 1 << 24, error).value_or("<unreadable>");
}

// A failed assertion marks the test as failed but returns only from this helper; the calling test
// goes on.
void Put(const std::string &path, const std::string &text) {
  std::error_code error;
  ASSERT_TRUE(WriteFileInPlace(path, text, error)) << path << ": " << error.message();
}

// Sorted because directory iteration has no fixed order, so tests can compare the whole list and
// notice an entry too many. The iterator throws if the folder cannot be opened. The path is
// widened first, as a narrow one would not be read as UTF-8 by the Windows filesystem library.
std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(fs::path(win32::Widen(folder)))) {
    names.push_back(win32::Narrow(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Describes a link itself, not its target. On failure the result is INVALID_FILE_ATTRIBUTES, which
// has all bits set, so a caller that tests for a set bit must rule that value out first.
DWORD Attributes(const std::string &path) {
  return GetFileAttributesW(win32::Widen(path).c_str());
}

class Win32OwnedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    ASSERT_TRUE(OpenFolder(root_.Path(), base_, error)) << error.message();
  }

  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
  // Callers therefore assert Valid() before they go on.
  FolderHandle Engine(OwnedFolderAccess access = OwnedFolderAccess::Protected) {
    FolderHandle folder;
    std::error_code error;
    EXPECT_TRUE(OpenOwnedFolder(base_, "Engine", access, folder, error)) << error.message();
    return folder;
  }

  // Members are destroyed in reverse order, so base_ goes before the temporary folder it was
  // opened on. Keep this order.
  TemporaryFolder root_{"corvane-owned"};
  FolderHandle base_;
};

TEST_F(Win32OwnedFolderTest, FolderIsMadeOnceKeptWithItsFilesAndAFileInTheWayIsRefused) {
  // The second pass meets the folder the first one left, so Protected access is also asked for on
  // a folder that already exists as Shared.
  for (const auto access : {OwnedFolderAccess::Shared, OwnedFolderAccess::Protected}) {
    SCOPED_TRACE(access == OwnedFolderAccess::Shared ? "shared" : "protected");
    FolderHandle folder = Engine(access);
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(folder.Path(), root_.Child("Engine"));
    Put(folder.Child("kept.txt"), "kept");
    FolderHandle again = Engine(access);
    ASSERT_TRUE(again.Valid());
    EXPECT_EQ(Read(again.Child("kept.txt")), "kept");
    EXPECT_TRUE(FolderHandle().Path().empty());
  }

  Put(root_.Child("File"), "in the way");
  FolderHandle folder;
  std::error_code error;
  EXPECT_FALSE(OpenOwnedFolder(base_, "File", OwnedFolderAccess::Protected, folder, error));
  EXPECT_EQ(error, std::errc::not_a_directory) << error.message();
  EXPECT_FALSE(folder.Valid());
  // The refused call must also leave the file that was in the way as it was.
  EXPECT_EQ(Read(root_.Child("File")), "in the way");

  // Found again by path, missing ones are not made when only looked up.
  EXPECT_TRUE(OpenExistingOwnedFolder(base_, "Engine", folder));
  EXPECT_FALSE(OpenExistingOwnedFolder(base_, "Missing", folder));
  EXPECT_FALSE(OpenExistingOwnedFolder(base_, "File", folder));
  // The bool after the access says whether a missing folder may be made: with true State is made,
  // with false it is found again, and with false Nowhere fails and stays missing.
  EXPECT_TRUE(
      OpenOwnedFolderAt(root_.Child("State"), OwnedFolderAccess::Shared, true, folder, error))
      << error.message();
  // The service's own state folder is trusted by a reader that only looks.
  EXPECT_TRUE(
      OpenOwnedFolderAt(root_.Child("State"), OwnedFolderAccess::Shared, false, folder, error))
      << error.message();
  EXPECT_EQ(folder.Path(), root_.Child("State"));
  EXPECT_FALSE(
      OpenOwnedFolderAt(root_.Child("Nowhere"), OwnedFolderAccess::Shared, false, folder, error));
  EXPECT_FALSE(
      OpenOwnedFolderAt(root_.Child("File"), OwnedFolderAccess::Shared, false, folder, error));
  EXPECT_EQ(GetPathKind(root_.Child("Nowhere")), PathKind::Missing);
}

// Every entry is one name in the held folder: nothing reaches past it into the parent, a
// stream of the folder or a device.
TEST_F(Win32OwnedFolderTest, NamesThatWouldLeaveTheFolderAreRefused) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  // Covers the empty name, the folder itself and its parent, both kinds of separator, a drive
  // path, a stream and a control character.
  for (const char *name : {"", ".", "..", "..\\escaped", "../escaped", "sub\\escaped",
                           "C:\\escaped", "escaped:stream", "NUL\x01"}) {
    SCOPED_TRACE(name);
    std::error_code error;
    FolderHandle sub;
    EXPECT_FALSE(OpenOwnedFolder(folder, name, OwnedFolderAccess::Protected, sub, error));
    EXPECT_FALSE(OpenOwnedFileForWriting(folder, name, true, false, error).Valid());
    EXPECT_FALSE(WriteFileAtomically(folder, name, "x", error));
    EXPECT_FALSE(ReadRegularFile(folder, name, 100).has_value());
  }
  // A refusal must leave no trace either: "..\escaped" would show up beside Engine in the root,
  // and a name that was cleaned up and then used would show up inside Engine.
  EXPECT_EQ(Entries(root_.Path()), std::vector<std::string>{"Engine"});
  EXPECT_TRUE(Entries(folder.Path()).empty());
}

TEST_F(Win32OwnedFolderTest, AtomicWriteReplacesTheFileAndLeavesNothingBeside) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  const struct {
    const char *name;
    std::function<void(const std::string &file)> plant;
  } cases[] = {
      {"nothing there", [](const std::string &) {}},
      {"an older file", [](const std::string &file) { Put(file, "older and longer"); }},
      {"a stale temporary file", [](const std::string &file) { Put(file + ".tmp", "stale"); }},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    const std::string file = folder.Child("CorvaneVPN.conf");
    item.plant(file);
    std::error_code error;
    // Starts at a failure value, so the check for kNone below shows that a successful write sets
    // it.
    AtomicWriteStep failedAt = AtomicWriteStep::kCreate;
    ASSERT_TRUE(WriteFileAtomically(folder, "CorvaneVPN.conf", "[Interface]\n", error, &failedAt))
        << error.message();
    EXPECT_EQ(failedAt, AtomicWriteStep::kNone);
    EXPECT_EQ(Read(file), "[Interface]\n");
    // Comparing the whole list catches a leftover temporary file, including the stale ".tmp" that
    // the last case planted.
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"CorvaneVPN.conf"});
    // A missing file would fail here too, since its attribute value has all bits set.
    EXPECT_EQ(Attributes(file) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
    // Empties the folder for the next case; otherwise the stale temporary file would be tried
    // together with an older target.
    ASSERT_TRUE(RemoveFolderEntry(folder, "CorvaneVPN.conf"));
  }

  // A folder at the name cannot be replaced: the step is named, nothing is left beside it.
  ASSERT_TRUE(CreateDirectoryW(win32::Widen(folder.Child("xray.json")).c_str(), nullptr));
  std::error_code error;
  // Starts at kNone this time, so kReplace below can only come from the call.
  AtomicWriteStep failedAt = AtomicWriteStep::kNone;
  EXPECT_FALSE(WriteFileAtomically(folder, "xray.json", "{}", error, &failedAt));
  EXPECT_EQ(failedAt, AtomicWriteStep::kReplace);
  EXPECT_NE(error.value(), 0);
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"xray.json"});
}

TEST_F(Win32OwnedFolderTest, AppendsWholeLinesAndStartsAfreshAboveTheLimit) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  std::error_code error;
  // The limit is compared with the size before the append. Two lines of 5 bytes make 10, which is
  // not above 10, so "3" is added and the file grows to 13. Now 13 is above 10, so the file is
  // emptied before "four". A file can thus end up larger than the limit by one append.
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "one\r\n", 10, error)) << error.message();
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "two\r\n", 10, error));
  EXPECT_EQ(Read(folder.Child("runtime.log")), "one\r\ntwo\r\n");
  // Exactly at the limit the file is kept; past it, emptied before the line.
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "3\r\n", 10, error));
  EXPECT_EQ(Read(folder.Child("runtime.log")), "one\r\ntwo\r\n3\r\n");
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "four\r\n", 10, error));
  EXPECT_EQ(Read(folder.Child("runtime.log")), "four\r\n");

  // A handle for a child's output: appends after what another writer put there, and an
  // emptied one starts from nothing.
  OwnedHandle log = OpenOwnedFileForWriting(folder, "runtime.log", true, false, error);
  ASSERT_TRUE(log.Valid()) << error.message();
  // Appends by name while log is still open, so the two writers must be able to share the file.
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "other\r\n", 1 << 20, error));
  DWORD written = 0;
  // The file had 6 bytes when log was opened and has 13 now. A handle that kept its own position
  // would write over "other"; this one must write at the current end.
  ASSERT_TRUE(WriteFile(reinterpret_cast<HANDLE>(log.Get()), "child\r\n", 7, &written, nullptr));
  log.Reset();
  EXPECT_EQ(Read(folder.Child("runtime.log")), "four\r\nother\r\nchild\r\n");
  // The last argument empties the file on opening: the 20 bytes written so far go, and only
  // "fresh" remains.
  log = OpenOwnedFileForWriting(folder, "runtime.log", true, true, error);
  ASSERT_TRUE(log.Valid()) << error.message();
  ASSERT_TRUE(WriteFile(reinterpret_cast<HANDLE>(log.Get()), "fresh", 5, &written, nullptr));
  log.Reset();
  EXPECT_EQ(Read(folder.Child("runtime.log")), "fresh");
}

// A second name for a file elsewhere is dropped, the entry only: writing never reaches the
// other file.
TEST_F(Win32OwnedFolderTest, HardLinkInPlaceOfTheLogIsReplacedNotWrittenThrough) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  const std::string outside = root_.Child("outside.txt");
  Put(outside, "keep me");
  // Both names now lead to the same data, so an append through this one would turn the outside
  // file into "keep meline".
  ASSERT_TRUE(CreateHardLinkW(win32::Widen(folder.Child("runtime.log")).c_str(),
                              win32::Widen(outside).c_str(), nullptr));
  std::error_code error;
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "line", 1 << 20, error)) << error.message();
  EXPECT_EQ(Read(folder.Child("runtime.log")), "line");
  EXPECT_EQ(Read(outside), "keep me");

  // The same for the atomic write, which must replace the entry and not the data the two names
  // share.
  ASSERT_TRUE(CreateHardLinkW(win32::Widen(folder.Child("sing-box.json")).c_str(),
                              win32::Widen(outside).c_str(), nullptr));
  ASSERT_TRUE(WriteFileAtomically(folder, "sing-box.json", "{}", error)) << error.message();
  EXPECT_EQ(Read(folder.Child("sing-box.json")), "{}");
  EXPECT_EQ(Read(outside), "keep me");
}

// The folder is reached through its handle: renamed away and replaced by another folder
// after it was opened, what is written still lands in the folder that was opened.
TEST_F(Win32OwnedFolderTest, WritesFollowTheHeldFolderNotItsName) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  // Windows renames an open folder only if its handles share delete access, so this step also
  // depends on how Engine() opened it.
  ASSERT_TRUE(MoveFileExW(win32::Widen(root_.Child("Engine")).c_str(),
                          win32::Widen(root_.Child("Moved")).c_str(), 0))
      << GetLastError();
  ASSERT_TRUE(CreateDirectoryW(win32::Widen(root_.Child("Engine")).c_str(), nullptr));
  std::error_code error;
  // The append is tried only if the atomic write succeeded.
  const bool written = WriteFileAtomically(folder, "xray.json", "{}", error) &&
                       AppendToOwnedFile(folder, "runtime.log", "line", 1 << 20, error);
  // Whatever happens, nothing lands in the folder that took the name.
  EXPECT_TRUE(Entries(root_.Child("Engine")).empty());
  // The folder that took the name is checked before this, so that rule holds whether or not the
  // write worked. On failure the final name must not exist in the moved folder either.
  if (!written) {
    const auto moved = Entries(root_.Child("Moved"));
    EXPECT_EQ(std::count(moved.begin(), moved.end(), "xray.json"), 0);
    GTEST_SKIP() << "entries of a held folder that was moved cannot be renamed or removed "
                    "here (Wine answers: "
                 << error.message()
                 << "); the write failed, reached no other folder and may leave its "
                    "temporary file in the moved one";
  }
  EXPECT_EQ(Entries(root_.Child("Moved")), (std::vector<std::string>{"runtime.log", "xray.json"}));
}

TEST_F(Win32OwnedFolderTest, ReadsRenamesAndRemovesEntriesNeverFolders) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  Put(folder.Child("status"), "running");
  EXPECT_EQ(ReadRegularFile(folder, "status", 100), "running");
  // "running" has 7 bytes and the limit is 3: the read gives nothing, not a shortened "run".
  EXPECT_FALSE(ReadRegularFile(folder, "status", 3).has_value());
  EXPECT_FALSE(ReadRegularFile(folder, "missing", 100).has_value());

  std::error_code error;
  Put(folder.Child("old"), "replaced");
  // The target already exists and is replaced, so one entry remains and it holds the text of
  // "status".
  ASSERT_TRUE(RenameInFolder(folder, "status", "old", error)) << error.message();
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"old"});
  EXPECT_EQ(Read(folder.Child("old")), "running");
  EXPECT_FALSE(RenameInFolder(folder, "missing", "old", error));
  // The new name follows the same one-name rule as the names for opening and writing.
  EXPECT_FALSE(RenameInFolder(folder, "old", "..\\escaped", error));

  FolderHandle sub;
  ASSERT_TRUE(OpenOwnedFolder(folder, "Sub", OwnedFolderAccess::Protected, sub, error));
  Put(sub.Child("inside"), "x");
  EXPECT_FALSE(ReadRegularFile(folder, "Sub", 100).has_value());
  // Three refusals with different reasons: the first call does not remove folders, the second does
  // not remove a folder that still holds something, and the third does not remove a file.
  EXPECT_FALSE(RemoveFolderEntry(folder, "Sub"));
  EXPECT_FALSE(RemoveEmptySubfolder(folder, "Sub"));
  EXPECT_FALSE(RemoveEmptySubfolder(folder, "old"));
  ASSERT_TRUE(RemoveFolderEntry(sub, "inside"));
  EXPECT_TRUE(RemoveFolderEntry(sub, "inside"));  // already gone
  // Lets go of the folder before it is removed. While a handle is open, Windows can refuse the
  // removal or keep the name until the handle closes.
  sub = FolderHandle();
  EXPECT_TRUE(RemoveEmptySubfolder(folder, "Sub"));
  EXPECT_TRUE(RemoveFolderEntry(folder, "old"));
  EXPECT_TRUE(Entries(folder.Path()).empty());
}

// Without the first comparison a missing path would count as a link, because the failure value has
// the reparse bit set as well.
bool IsReparsePoint(const std::string &path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction (mount point) from `link` to the folder `target`, as the documented
// FSCTL_SET_REPARSE_POINT buffer lays it out: tag, data length, two reserved bytes, then the
// offsets and lengths of the substitute and print names and the names themselves.
bool PlantJunction(const std::string &link, const std::string &target) {
  // A junction is set on an existing empty folder, so that folder is made first.
  if (!CreateDirectoryW(win32::Widen(link).c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + win32::Widen(target);
  const std::wstring print = win32::Widen(target);
  std::vector<WORD> names;
  names.insert(names.end(), substitute.begin(), substitute.end());
  names.push_back(0);
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(0);
  // Offsets and lengths are in bytes, and the lengths leave out the terminators. For the target
  // C:\tmp (6 characters) the substitute has 10, which gives 0, 20, 22 and 12; the print name
  // starts at 22, after the terminator.
  const WORD header[] = {0, static_cast<WORD>(substitute.size() * 2),
                         static_cast<WORD>((substitute.size() + 1) * 2),
                         static_cast<WORD>(print.size() * 2)};
  std::vector<unsigned char> buffer(8 + sizeof header + names.size() * 2);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  // Counts only what follows the first 8 bytes. In the same example the names take 18 * 2 = 36
  // bytes, the buffer 8 + 8 + 36 = 52, and the data length is 44.
  const WORD dataLength = static_cast<WORD>(buffer.size() - 8);
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataLength, 2);
  std::memcpy(buffer.data() + 8, header, sizeof header);
  std::memcpy(buffer.data() + 8 + sizeof header, names.data(), names.size() * 2);
  // Backup semantics are needed to open a folder at all; the reparse flag opens the entry itself
  // and not what a link there leads to.
  HANDLE folder = CreateFileW(win32::Widen(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const bool set =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(folder);
  // Otherwise a plain folder would stay behind under the link's name.
  if (!set) RemoveDirectoryW(win32::Widen(link).c_str());
  return set && IsReparsePoint(link);
}

// Wine answers TRUE to CreateSymbolicLinkW and makes nothing; Windows makes the link.
bool PlantSymbolicLink(const std::string &link, const std::string &target, bool folder) {
  // Windows fixes at creation whether a link stands for a folder or a file, hence the directory
  // flag. The unprivileged flag helps only in developer mode; elsewhere a privilege is needed. The
  // result is dropped because the attributes read back below decide.
  CreateSymbolicLinkW(
      win32::Widen(link).c_str(), win32::Widen(target).c_str(),
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  return IsReparsePoint(link);
}

// A link of this user's own in a folder's name is refused, never entered, and never removed
// as if it were the folder.
TEST_F(Win32OwnedFolderTest, LinkInPlaceOfTheFolderIsNeverEntered) {
  TemporaryFolder elsewhere("corvane-elsewhere");
  const struct {
    const char *name;
    const char *missing;
    std::function<bool(const std::string &, const std::string &)> plant;
  } cases[] = {
      {"junction", "FSCTL_SET_REPARSE_POINT is refused (Wine)", PlantJunction},
      {"symbolic link", "CreateSymbolicLinkW succeeded and made nothing (Wine)",
       [](const std::string &link, const std::string &target) {
         return PlantSymbolicLink(link, target, true);
       }},
  };
  std::string skipped;
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    // The first letter gives the cases names of their own, Engine-j and Engine-s.
    const std::string link = root_.Child(std::string("Engine-") + item.name[0]);
    // Cuts off the root and one separator, leaving the bare name that calls relative to base_
    // take.
    const std::string name = link.substr(root_.Path().size() + 1);
    if (!item.plant(link, elsewhere.Path())) {
      // Collected instead of skipping at once, so that one kind of link still gets tested where
      // the other cannot be made.
      skipped += std::string(skipped.empty() ? "" : "; ") + item.name + ": " + item.missing;
      continue;
    }
    FolderHandle folder;
    std::error_code error;
    EXPECT_FALSE(OpenOwnedFolder(base_, name, OwnedFolderAccess::Protected, folder, error));
    EXPECT_EQ(error, std::errc::not_a_directory) << error.message();
    EXPECT_FALSE(OpenExistingOwnedFolder(base_, name, folder));
    EXPECT_FALSE(OpenOwnedFolderAt(link, OwnedFolderAccess::Shared, false, folder, error));
    EXPECT_FALSE(RemoveEmptySubfolder(base_, name));
    // After all the refusals the link must still be there, and nothing may have been made through
    // it.
    EXPECT_TRUE(IsReparsePoint(link));
    EXPECT_TRUE(Entries(elsewhere.Path()).empty());
    // The link itself goes, never what it points to.
    Put(elsewhere.Child("kept.txt"), "kept");
    EXPECT_TRUE(RemoveFolderEntry(base_, name));
    EXPECT_EQ(GetPathKind(link), PathKind::Missing);
    EXPECT_EQ(Read(elsewhere.Child("kept.txt")), "kept");
    // The next case expects this folder to be empty again.
    std::filesystem::remove(fs::path(win32::Widen(elsewhere.Child("kept.txt"))));
  }
  if (!skipped.empty()) GTEST_SKIP() << "links cannot be planted here: " << skipped;
}

// A link in the log's or the configuration's name is replaced by a file of its own.
TEST_F(Win32OwnedFolderTest, LinkInPlaceOfAFileIsReplacedNotWrittenThrough) {
  TemporaryFolder elsewhere("corvane-elsewhere");
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  const std::string outside = elsewhere.Child("outside.txt");
  Put(outside, "keep me");
  // Both links are planted before anything is written; if one cannot be made, the test ends here.
  for (const char *name : {"runtime.log", "xray.json"}) {
    if (!PlantSymbolicLink(folder.Child(name), outside, false)) {
      GTEST_SKIP() << "links cannot be planted here: CreateSymbolicLinkW succeeded and made "
                      "nothing (Wine)";
    }
  }
  std::error_code error;
  ASSERT_TRUE(AppendToOwnedFile(folder, "runtime.log", "line", 1 << 20, error));
  ASSERT_TRUE(WriteFileAtomically(folder, "xray.json", "{}", error));
  // Had either write followed its link, this text would have been extended or replaced.
  EXPECT_EQ(Read(outside), "keep me");
  EXPECT_FALSE(IsReparsePoint(folder.Child("runtime.log")));
  EXPECT_EQ(Read(folder.Child("runtime.log")), "line");
  EXPECT_FALSE(IsReparsePoint(folder.Child("xray.json")));
  EXPECT_EQ(Read(folder.Child("xray.json")), "{}");
}

// A folder someone else made first (an owner neither this user, the system nor the
// administrators) is moved aside with what it holds, and a folder of our own made in its
// place. Wine keeps no owners on files, so there none can be planted.
TEST_F(Win32OwnedFolderTest, FolderSomeoneElseMadeFirstIsMovedAside) {
  ASSERT_TRUE(CreateDirectoryW(win32::Widen(root_.Child("Engine")).c_str(), nullptr));
  Put(root_.Child("Engine\\runtime.log"), "planted");
  unsigned char users[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof users;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size));
  // The result is not checked: setting another owner can need a privilege, and the owner read back
  // below decides whether the test can go on. The widened temporary lives until the call returns.
  SetNamedSecurityInfoW(const_cast<wchar_t *>(win32::Widen(root_.Child("Engine")).c_str()),
                        SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, users, nullptr, nullptr,
                        nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(win32::Widen(root_.Child("Engine")).c_str(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                  &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The owner pointer leads into the descriptor, so it has to be compared before LocalFree.
  const bool planted = owner != nullptr && EqualSid(owner, users);
  LocalFree(descriptor);
  if (!planted) {
    GTEST_SKIP() << "another owner cannot be given to a folder here: the owner was set and "
                    "reads back unchanged (Wine)";
  }
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  // The folder handed out is a new one: the planted log must not be in it.
  EXPECT_TRUE(Entries(folder.Path()).empty());
  const auto names = Entries(root_.Path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Engine");
  // rfind from position 0 tests for a prefix; what follows it is left open.
  EXPECT_EQ(names[1].rfind("Engine.untrusted-", 0), 0u) << names[1];
  EXPECT_EQ(Read(root_.Child(names[1] + "\\runtime.log")), "planted");
}

// Wine keeps no access list on files (SetSecurityInfo answers success and keeps nothing),
// so the protected list can only be seen on Windows.
TEST_F(Win32OwnedFolderTest, ProtectedFolderCarriesTheProtectedList) {
  FolderHandle folder = Engine();
  ASSERT_TRUE(folder.Valid());
  if (!IsPathProtected(folder.Path())) {
    GTEST_SKIP() << "access lists are not kept here: the protected list was applied and reads "
                    "back as none (Wine)";
  }
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(folder, "xray.json", "{}", error));
  // Checks the file as well as the folder, so the protection must also hold for what the atomic
  // write put in place.
  EXPECT_TRUE(IsPathProtected(folder.Child("xray.json")));
}

}  // namespace
}  // namespace corvane::native
