/*
 * Finds out what stands at a path, makes and protects folders, and reads, writes, copies, appends
 * to and removes files. Paths arrive as narrow strings and are widened for the system calls. Owner
 * and access list are judged through an open handle, so the answer belongs to the entry that was
 * opened and not to whatever takes its name later. EnsureFolder joins these parts: it makes or
 * finds the folder, checks it, moves a foreign entry aside and ends in ProtectPath, whose list
 * HasProtectedList later recognises for IsPathProtected, GetFileStamp and ReadProtectedFile.
 */
#include "native/files.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "common/files/atomic_file.h"
#include "native/error_text.h"
#include "native/paths.h"
#include "native/win32/entry_security.h"
#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

using win32::FileHandle;
using win32::LocalFreeDeleter;
using win32::OnlyTrustedMayWrite;
using win32::OwnedByUsOrSystem;
using win32::ProcessUser;
using win32::Widen;

std::error_code LastError() {
  return LastSystemError();
}

// Opens the entry itself: a reparse point (a link, a junction) is opened as what it is,
// never as its target, and a folder opens as well as a file.
FileHandle OpenEntry(const std::wstring &path, DWORD access) {
  // Shares everything, so this look at the entry does not refuse others who want to read, write or
  // delete it meanwhile.
  return FileHandle(CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool EntryInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
  return GetFileInformationByHandle(handle, &info) != 0;
}

// Whether the open entry carries the protected list ProtectPath gives: inherited entries
// cut off, and nobody but the trusted ones allowed to change it.
bool HasProtectedList(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (win32::EntrySecurity().getSecurityInfo(handle,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             &owner, &dacl, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // Owner and list point into the descriptor, so it has to live through all the checks below.
  std::unique_ptr<void, LocalFreeDeleter> freed(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // A missing list lets everyone in.
  if (dacl == nullptr || !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      (control & SE_DACL_PROTECTED) == 0) {
    return false;
  }
  const std::vector<unsigned char> self = ProcessUser();
  // An owner can normally rewrite the access list whatever it says, so the owner is tested as
  // well, and more strictly than in OwnedByUsOrSystem: here it must be this very user, and the
  // administrators do not pass.
  if (owner == nullptr || self.empty() ||
      !EqualSid(owner, const_cast<unsigned char *>(self.data()))) {
    return false;
  }
  return OnlyTrustedMayWrite(dacl, self);
}

// A junction has the directory attribute too, so only the two bits together tell a real folder.
bool IsFolderEntry(const BY_HANDLE_FILE_INFORMATION &info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The folder just made or found at path, checked through its handle: a folder itself (no
// link or junction standing in its name) whose final path is the path asked for.
bool IsTheFolderItself(const std::wstring &path, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!EntryInformation(handle, info) || !IsFolderEntry(info)) return false;
  std::string final;
  std::string expected;
  // The last name is split off and later joined on unresolved, so a link standing in it cannot be
  // followed on both sides of the comparison.
  const std::string parent = ParentDirectory(win32::Narrow(path));
  const auto slash = path.find_last_of(L"/\\");
  const std::string name =
      win32::Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) return false;
    // When the path fits, the result is its length without the NUL; when it does not, it is the
    // size needed, NUL included. With 260 characters of room and a path of 300 the call gives 301,
    // the buffer grows to 302, and the next pass returns 300 and ends the loop.
    if (length < buffer.size()) {
      final = win32::Narrow(std::wstring_view(buffer.data(), length));
      break;
    }
    buffer.resize(length + 1);
  }
  // An empty parent means a bare name, which is looked up in the current folder.
  if (!ResolveFinalPath(parent.empty() ? "." : parent, expected)) return false;
  std::string finalPath;
  // The handle's path in the same form ResolveFinalPath gives.
  return ResolveFinalPath(final, finalPath) && PathsEqual(finalPath, CombinePath(expected, name));
}

// Moves whatever holds the name aside under a fresh name, the entry itself (a link is
// moved, never its target), so the name is free for a folder of our own.
bool SetAside(const std::wstring &path, std::error_code &error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring aside = path + L".planted-" + win32::RandomSuffix();
    // Without a replace flag the move fails on a taken name and overwrites nothing. Only that
    // failure is worth a new suffix; any other one ends the loop.
    if (MoveFileExW(path.c_str(), aside.c_str(), 0)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  error = LastError();
  return false;
}

}  // namespace

// The attributes are those of the entry itself, and the reparse bit is tested first because a
// junction also has the directory bit: it is Other, not Directory. Any failure to read them counts
// as Missing, denied access included.
PathKind GetPathKind(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
  return PathKind::File;
}

// With Default access an existing folder is only checked, never changed: it must be a real folder
// with an admitted owner. Otherwise the folder ends up with the protected list, and an entry that
// fails the checks is moved out of the way first.
bool EnsureFolder(const std::string &path, FolderAccess access, std::error_code &error) {
  const std::wstring wide = Widen(path);
  const bool made = CreateDirectoryW(wide.c_str(), nullptr) != 0;
  if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = LastError();
    return false;
  }
  // Opened after the creation whether or not this call made the folder, and both checks use this
  // one handle, so they judge the same entry.
  FileHandle folder = OpenEntry(wide, READ_CONTROL | FILE_READ_ATTRIBUTES);
  const bool ours = folder && IsTheFolderItself(wide, folder.Get());
  const bool trusted = ours && OwnedByUsOrSystem(folder.Get());
  if (access == FolderAccess::Default) {
    // The two errors differ for the caller: file_exists when no real folder could be confirmed
    // under the name, operation_not_permitted when there is one but its owner is not admitted.
    if (!ours) {
      error = std::make_error_code(std::errc::file_exists);
      return false;
    }
    if (!trusted) {
      error = std::make_error_code(std::errc::operation_not_permitted);
      return false;
    }
    return true;
  }
  // Made anew when someone else made it first or a link stands in its name, so nothing of
  // theirs is ever inside a protected folder.
  if (!made && !trusted) {
    BY_HANDLE_FILE_INFORMATION info{};
    FileHandle entry = OpenEntry(wide, READ_CONTROL | FILE_READ_ATTRIBUTES);
    // A plain file with an admitted owner is not moved: it stays in place and the caller learns
    // that the name is taken. Whatever else failed the checks goes aside.
    if (entry && EntryInformation(entry.Get(), info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        OwnedByUsOrSystem(entry.Get())) {
      error = std::make_error_code(std::errc::file_exists);
      return false;
    }
    entry.Close();
    folder.Close();
    if (!SetAside(wide, error)) return false;
    // Unlike the first attempt, a name that exists is now an error, so an entry that someone put
    // there since the move is not taken over.
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
      error = LastError();
      return false;
    }
  }
  folder.Close();
  if (!ProtectPath(path)) {
    error = LastError();
    return false;
  }
  return true;
}

// An existing folder is a failure here, so success means that this very call made it.
bool CreateFolder(const std::string &path, std::error_code &error) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
  error = LastError();
  return false;
}

bool EnsureFolderTree(const std::string &path, std::error_code &error) {
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // The recursion climbs to the nearest folder that exists. For "logs\day\one" with only "logs"
  // there, it checks "logs", then makes "logs\day" and last "logs\day\one". The existing folder
  // goes through EnsureFolder as well, so its owner must be admitted; those above it are not
  // looked at.
  if (GetPathKind(path) != PathKind::Directory) {
    const std::string parent = ParentDirectory(path);
    // "C:" is the drive, not a folder to make.
    const bool drive = parent.size() == 2 && parent[1] == ':';
    // Comparing the parent with the path stops the recursion at a root that is its own parent.
    if (!parent.empty() && parent != path && !drive && !EnsureFolderTree(parent, error)) {
      return false;
    }
  }
  return EnsureFolder(path, FolderAccess::Default, error);
}

// Full access for this user, the system and the administrators, and nothing inherited: the
// entry keeps that list whatever its folder's says.
bool ProtectPath(const std::string &path) {
  FileHandle entry = OpenEntry(Widen(path), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
  if (!entry) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!EntryInformation(entry.Get(), info)) return false;
  // The handle is on the link itself, so a list set through it would leave the target as it was.
  // The last error is set by hand because no system call failed.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::vector<unsigned char> self = ProcessUser();
  if (self.empty()) return false;
  unsigned char system[SECURITY_MAX_SID_SIZE];
  unsigned char administrators[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  DWORD administratorsSize = sizeof administrators;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators,
                          &administratorsSize)) {
    return false;
  }
  // On a folder the grants pass on to whatever is made inside it later; a file has nothing to pass
  // them to.
  const DWORD inherit = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? SUB_CONTAINERS_AND_OBJECTS_INHERIT
                            : NO_INHERITANCE;
  EXPLICIT_ACCESSW grants[3]{};
  // With TRUSTEE_IS_SID the name field holds a pointer to a SID, hence the cast below. The grants
  // only point at these bytes, which must outlive the call that builds the list.
  void *sids[3] = {const_cast<unsigned char *>(self.data()), system, administrators};
  for (int i = 0; i < 3; ++i) {
    grants[i].grfAccessPermissions = GENERIC_ALL;
    grants[i].grfAccessMode = SET_ACCESS;
    grants[i].grfInheritance = inherit;
    grants[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grants[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    grants[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL list = nullptr;
  // No old list is given to merge with, so the new one holds these grants alone.
  if (SetEntriesInAclW(3, grants, nullptr, &list) != ERROR_SUCCESS) return false;
  std::unique_ptr<void, LocalFreeDeleter> freed(list);
  // The PROTECTED flag is what cuts off inheritance. Without it the parent folder's inheritable
  // entries would join the list, and HasProtectedList would miss the control bit it looks for.
  const DWORD result = win32::EntrySecurity().setSecurityInfo(
      entry.Get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, list);
  // The call returns its error and need not set the last one, which is where EnsureFolder looks
  // for the reason.
  SetLastError(result);
  return result == ERROR_SUCCESS;
}

bool IsPathProtected(const std::string &path) {
  FileHandle entry = OpenEntry(Widen(path), READ_CONTROL | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  // False also covers an entry that is missing or cannot be opened, and a link is never reported
  // as protected, whatever its target carries.
  if (!entry || !EntryInformation(entry.Get(), info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  return HasProtectedList(entry.Get());
}

bool ExistsAsFile(const std::string &path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // Anything but a directory passes, so a symbolic link to a file counts here although GetPathKind
  // calls it Other. Whether its target exists is not looked at.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<FileStamp> GetFileStamp(const std::string &path) {
  FileHandle entry = OpenEntry(Widen(path), READ_CONTROL | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // Two queries, because BY_HANDLE_FILE_INFORMATION has no change time. Both use the one handle,
  // so all the fields describe the same entry.
  if (!entry || !EntryInformation(entry.Get(), info) ||
      !GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  FileStamp stamp;
  const DWORD attributes = info.dwFileAttributes;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  stamp.kind = link || (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::Other
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0    ? PathKind::Directory
                                                                 : PathKind::File;
  // A link's own list says nothing about its target, so a link is never marked protected.
  stamp.isProtected = !link && HasProtectedList(entry.Get());
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // 100 ns steps since 1601, taken to nanoseconds since 1970.
  constexpr std::int64_t kStepsTo1970 = 116444736000000000;
  // One second into 1970 is step 116444736010000000; less the constant that leaves 10000000 steps,
  // times 100 makes 1000000000 nanoseconds. Earlier times come out negative.
  stamp.modifiedAtNanos = (basic.LastWriteTime.QuadPart - kStepsTo1970) * 100;
  // The change time also moves when only attributes or the access list change, which the write
  // time does not show.
  stamp.changedAtNanos = (basic.ChangeTime.QuadPart - kStepsTo1970) * 100;
  return stamp;
}

std::optional<std::uint64_t> FileSize(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Asks by name without following a link in the last part, so a symbolic link gives its own size
  // and not its target's.
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// Shared as POSIX shares a file: a writer that holds it open, or one that appends to or replaces
// it meanwhile, is neither refused nor refuses this read.
FileHandle OpenForReading(const std::string &path, std::error_code &error) {
  FileHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) error = LastError();
  return file;
}

}  // namespace

std::optional<std::string> ReadFileLimited(const std::string &path, std::uint64_t maxBytes,
                                           std::error_code &error) {
  FileHandle file = OpenForReading(path, error);
  if (!file) return std::nullopt;
  std::string contents;
  std::vector<char> chunk(16384);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      error = LastError();
      return std::nullopt;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    // Counts the bytes really read instead of trusting a size asked beforehand, so a file that
    // grows meanwhile cannot pass the limit. With a limit of 20000 and a file of 20001 bytes, the
    // first chunk brings 16384 and the second 3617, and their sum is refused; a file of exactly
    // 20000 is returned whole.
    if (contents.size() + got > maxBytes) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    contents.append(chunk.data(), got);
  }
  return contents;
}

std::optional<std::string> ReadProtectedFile(const std::string &path, std::uint64_t maxBytes,
                                             std::error_code &error) {
  const std::optional<FileStamp> stamp = GetFileStamp(path);
  // A missing file, a folder, a link and an unprotected file all get the same answer, so the
  // caller cannot tell from the error which it was.
  if (!stamp || stamp->kind != PathKind::File || !stamp->isProtected) {
    error = std::make_error_code(std::errc::permission_denied);
    return std::nullopt;
  }
  return ReadFileLimited(path, maxBytes, error);
}

std::optional<std::string> ReadFileHead(const std::string &path, std::uint64_t maxBytes,
                                        std::error_code &error) {
  FileHandle file = OpenForReading(path, error);
  if (!file) return std::nullopt;
  std::string text;
  char block[4096];
  // The limit is tested between whole blocks, so it says when to stop and not the exact length:
  // 5000 on a long file gives two blocks, 8192 bytes. A failed read ends the loop as the end of
  // the file does, and what came before it is returned.
  while (text.size() < maxBytes) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), block, sizeof block, &got, nullptr) || got == 0) break;
    text.append(block, got);
  }
  return text;
}

std::string ReadFileTail(const std::string &path, std::uint64_t maxBytes) {
  // The entry itself: a link or junction is never read through, and a pipe or device is no
  // disk file.
  FileHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !GetFileSizeEx(file.Get(), &size)) {
    return {};
  }
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  // With a limit of 300, a file of 1000 bytes is read from 700 on, and one of 200 bytes from its
  // start.
  const std::uint64_t start = total > maxBytes ? total - maxBytes : 0;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(start);
  // ReadFile counts in 32 bits, so a longer tail does not fit one call and gives an empty result.
  if (total - start > 0xFFFFFFFFu || !SetFilePointerEx(file.Get(), offset, nullptr, FILE_BEGIN)) {
    return {};
  }
  std::string tail(static_cast<std::size_t>(total - start), '\0');
  DWORD got = 0;
  if (!ReadFile(file.Get(), tail.data(), static_cast<DWORD>(tail.size()), &got, nullptr)) got = 0;
  // The file may have shrunk since its size was taken; cutting to what was read drops the zero
  // bytes the string was filled with.
  tail.resize(got);
  return tail;
}

bool WriteFileAtomically(const std::string &path, std::string_view contents,
                         std::error_code &error) {
  return files::WriteFileAtomically(path, contents, 0600, error);
}

bool WriteFileInPlace(const std::string &path, std::string_view contents, std::error_code &error) {
  // CREATE_ALWAYS empties an existing file as it opens it, so the old contents are gone before the
  // first new byte is written. Sharing nothing keeps other openers out until the handle closes.
  FileHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = LastError();
    return false;
  }
  // The most that one WriteFile call can carry in its 32-bit length.
  if (contents.size() > 0xFFFFFFFFu) {
    error = std::make_error_code(std::errc::file_too_large);
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                 nullptr)) {
    error = LastError();
    return false;
  }
  if (written != contents.size()) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

// CopyFileW into a fresh name beside the target, then the same one-step move as a write.
bool CopyFileAtomically(const std::string &source, const std::string &target,
                        std::error_code &error) {
  const std::wstring to = Widen(target);
  const auto slash = to.find_last_of(L"/\\");
  const std::wstring prefix =
      slash == std::wstring::npos ? std::wstring() : to.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? to : to.substr(slash + 1);
  std::wstring temporary;
  bool copied = false;
  for (int attempt = 0; attempt < 100 && !copied; ++attempt) {
    // For "data\list.txt" this gives a name like "data\.list.txt.aB3dE9". Staying in the target's
    // folder keeps the final move a rename within one volume.
    temporary = prefix + L"." + name + L"." + win32::RandomSuffix();
    // TRUE forbids overwriting, so a taken name fails with ERROR_FILE_EXISTS and gets another
    // suffix, while any other failure ends the loop.
    copied = CopyFileW(Widen(source).c_str(), temporary.c_str(), TRUE) != 0;
    if (!copied && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!copied) {
    error = LastError();
    return false;
  }
  // Up to this move the target keeps its old contents, so a copy that fails halfway does not touch
  // it.
  if (!MoveFileExW(temporary.c_str(), to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Taken before DeleteFileW, which may replace the last error.
    error = LastError();
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool AppendToFile(const std::string &path, std::string_view bytes, std::uint64_t emptyAboveBytes,
                  std::error_code &error) {
  // The entry itself is opened, a link never followed, and only a plain disk file of this
  // user's with one link is written, so a planted name cannot reach a file elsewhere.
  FileHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    error = LastError();
    return false;
  }
  // The owner check reads through this same handle, which is why READ_CONTROL was asked for along
  // with writing.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !EntryInformation(file.Get(), info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1 || !OwnedByUsOrSystem(file.Get())) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // The size before this append decides. With a limit of 100, a file of 100 bytes still grows,
  // while one of 101 is cut to nothing and then holds only the new bytes.
  if (size > emptyAboveBytes) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
      error = LastError();
      return false;
    }
  }
  if (bytes.size() > 0xFFFFFFFFu) {
    error = std::make_error_code(std::errc::file_too_large);
    return false;
  }
  // Both offsets all ones write at the end of the file as it is then, so lines of several
  // writers stay whole: one write per call.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  DWORD written = 0;
  if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd)) {
    error = LastError();
    return false;
  }
  return written == bytes.size();
}

bool RemoveFile(const std::string &path, std::error_code &error) {
  if (DeleteFileW(Widen(path).c_str())) return true;
  const DWORD code = GetLastError();
  // A file that is already gone counts as removed, so the call can be repeated without harm.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  error = SystemError(code);
  return false;
}

bool RemoveEmptyFolder(const std::string &path) {
  // The system refuses a folder that still holds anything, so no contents are lost; the false
  // returned does not say whether that was the reason.
  return RemoveDirectoryW(Widen(path).c_str()) != FALSE;
}

}  // namespace corvane::native
