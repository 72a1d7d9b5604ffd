/*
 * Opens, creates, writes, renames and removes entries below a folder held by its handle. Only
 * OpenFolder goes by a full path; later names pass through OpenInFolder, which looks them up
 * relative to that handle. Facts and, where it matters, an owner check then judge the entry
 * through its open handle, since its name could lead to something else a moment later. When a
 * foreign entry holds a wanted name, folder creation moves it aside, while file writing deletes
 * it. The helpers return Win32 codes or leave the last error, which the public functions turn into
 * an error_code.
 */
#include "native/owned_folder.h"

// windows.h first: the others build on its types.
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "native/error_text.h"
#include "native/win32/entry_security.h"
#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

using win32::LocalFreeDeleter;
using win32::Widen;

// Local System and Administrators, inherited by everything below, nothing from above.
constexpr wchar_t kProtectedList[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Full sharing lets several handles on one entry coexist: AppendToOwnedFile opens its file a
// second time to empty it while the first handle is still open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// READ_CONTROL lets the owner be read and FILE_READ_ATTRIBUTES serves Facts, so an entry opened
// this way can be judged before it is used.
constexpr ACCESS_MASK kLookAccess = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

HANDLE Raw(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

NativeHandle Held(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}

std::error_code Win32Error(DWORD code) {
  return SystemError(code);
}

// One entry of the folder, nothing that could reach past it: no separator, no stream, no
// dot name, no character the file system refuses anyway.
bool IsSingleEntry(const std::wstring &name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' ||
        c == L'<' || c == L'>' || c == L'|') {
      return false;
    }
  }
  return true;
}

using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Null means that the conversion failed, with the reason in the last error for the caller to read
// at once. Windows allocates the descriptor with LocalAlloc, hence the LocalFreeDeleter.
SecurityDescriptor ProtectedDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedList, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return SecurityDescriptor(descriptor);
}

// Opens `name` relative to the held folder: the name is looked up in that folder whatever
// its path has become, and a link or junction is opened as itself, never followed. The
// result is a Win32 error code (0 on success).
DWORD OpenInFolder(const FolderHandle &folder, const std::wstring &name, ACCESS_MASK access,
                   ULONG disposition, ULONG options, ULONG attributes, void *descriptor,
                   win32::FileHandle &opened) {
  if (!folder.Valid()) return ERROR_INVALID_HANDLE;
  // UNICODE_STRING counts bytes in a USHORT, so the limit of 0xFFF0 (65520 bytes, 32760
  // characters) keeps the cast below from wrapping: 32769 characters are 65538 bytes and would
  // turn into a length of 2.
  if (!IsSingleEntry(name) || name.size() * sizeof(wchar_t) > 0xFFF0) return ERROR_INVALID_NAME;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t *>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  // The descriptor counts only when this call creates the entry. One that exists keeps its own
  // list, which is why OpenOwnedFolder calls Protect afterwards.
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, Raw(folder.Handle()),
                             descriptor);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  // FILE_SYNCHRONOUS_IO_NONALERT makes later reads and writes on the handle block until done, and
  // NtCreateFile accepts it only together with the SYNCHRONIZE right.
  const NTSTATUS result = NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes, kShareAll, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result < 0) {
    // Emptied on failure, so that a handle from an earlier round does not survive in the caller's
    // variable.
    opened = win32::FileHandle();
    return RtlNtStatusToDosError(result);
  }
  opened = win32::FileHandle(handle);
  return ERROR_SUCCESS;
}

// What an open handle tells about its entry, as filled in by Facts. A junction carries the
// directory attribute as well, so folder and link can both be true, and code that wants a real
// folder has to test both.
struct EntryFacts {
  DWORD attributes = 0;
  // Above 1 the same file has another name, perhaps in a different folder, so
  // OpenOwnedFileForWriting accepts exactly 1.
  DWORD links = 0;
  bool folder = false;
  bool link = false;  // a reparse point of any kind: a symbolic link, a junction, a mount
  // Tells a file on a volume from a pipe or a character device, which can be opened by name too.
  bool disk = false;
};

// On false, facts is unchanged and the last error holds the reason, which OpenOwnedFolder passes
// on.
bool Facts(HANDLE handle, EntryFacts &facts) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  facts.attributes = tag.FileAttributes;
  facts.links = standard.NumberOfLinks;
  facts.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || standard.Directory;
  facts.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.disk = GetFileType(handle) == FILE_TYPE_DISK;
  return true;
}

// Renames an open entry of folder to `to` within it; the entry itself moves (a link, never
// its target).
DWORD RenameOpenEntry(HANDLE entry, const FolderHandle &folder, const std::wstring &to,
                      bool replace) {
  // FILE_RENAME_INFO ends in an array of one character, so adding the whole name leaves some room
  // to spare. The name is copied without a NUL and its length is given in bytes: 5 characters are
  // 10.
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  // SetAside passes false and relies on the collision error to try another name;
  // WriteFileAtomically and RenameInFolder pass true to overwrite the target.
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = Raw(folder.Handle());
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  // The native call: the name is taken relative to the held folder.
  IO_STATUS_BLOCK status{};
  // The entry needs a handle opened with DELETE. Nothing here checks the new name, so
  // WriteFileAtomically and RenameInFolder put it through IsSingleEntry beforehand.
  const NTSTATUS result =
      NtSetInformationFile(entry, &status, info, static_cast<ULONG>(bytes), FileRenameInformation);
  return result < 0 ? RtlNtStatusToDosError(result) : ERROR_SUCCESS;
}

// Needs a handle opened with DELETE. The entry goes away when its last handle is closed, not at
// this call, and a folder with something inside is refused.
bool MarkForDeletion(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Moves whatever holds the name aside under a fresh name, for whoever planted it to take
// back; the name is then free for an entry made exclusively.
DWORD SetAside(const FolderHandle &parent, const std::wstring &name) {
  win32::FileHandle entry;
  const DWORD opened =
      OpenInFolder(parent, name, DELETE | kLookAccess, FILE_OPEN, 0, 0, nullptr, entry);
  if (opened == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // gone meanwhile
  if (opened != ERROR_SUCCESS) return opened;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const DWORD moved =
        RenameOpenEntry(entry.Get(), parent, name + L".untrusted-" + win32::RandomSuffix(), false);
    // Only a name collision goes round again, with a new random suffix and at most 16 times; any
    // other result, success included, is final. The rename works on the handle opened above, so it
    // moves that very entry even if the name has changed hands since.
    if (moved != ERROR_ALREADY_EXISTS && moved != ERROR_FILE_EXISTS) return moved;
  }
  return ERROR_ALREADY_EXISTS;
}

// Gives the held entry the protected list again, whatever was done to it meanwhile.
DWORD Protect(HANDLE entry) {
  SecurityDescriptor descriptor = ProtectedDescriptor();
  if (!descriptor) return GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
    return GetLastError();
  }
  // The PROTECTED flag cuts off inheritance from the parent folder. The handle must carry
  // WRITE_DAC, which OpenOwnedFolder requests just for Protected access. dacl points into
  // descriptor, which therefore has to live until this call returns.
  return win32::EntrySecurity().setSecurityInfo(
      entry, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, dacl);
}

// Kept by this user or the system's, and nobody else may change what is inside.
bool TrustedAndClosed(HANDLE entry) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (win32::EntrySecurity().getSecurityInfo(entry,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             &owner, &dacl, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // owner and dacl point into this memory, so it is released only after both have been checked.
  SecurityDescriptor freed(descriptor);
  const std::vector<unsigned char> self = win32::ProcessUser();
  // The owner alone does not settle it: a folder of this user's may still have a list that lets
  // others write, so the access list is examined as well.
  return owner != nullptr && win32::IsTrusted(owner, self) &&
         win32::OnlyTrustedMayWrite(dacl, self);
}

}  // namespace

// Takes over the new handle after closing the one held. Both kNoHandle and 0 count as empty, so
// neither is ever passed to CloseHandle.
void OwnedHandle::Reset(NativeHandle handle) {
  if (handle_ != kNoHandle && handle_ != 0) CloseHandle(Raw(handle_));
  handle_ = handle;
}

// Unlike the lookups below, this one follows links and checks no owner, so it is for a root the
// caller has chosen. folder is assigned only on success.
bool OpenFolder(const std::string &path, FolderHandle &folder, std::error_code &error) {
  // The root as given: a known folder may well be redirected on purpose.
  win32::FileHandle handle(CreateFileW(Widen(path).c_str(), kFolderAccess, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    error = LastSystemError();
    return false;
  }
  EntryFacts facts;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, but it does not turn a
  // plain file away, so that is done here.
  if (!Facts(handle.Get(), facts) || !facts.folder) {
    error = Win32Error(ERROR_DIRECTORY);
    return false;
  }
  folder = FolderHandle(OwnedHandle(Held(handle.Release())), path);
  return true;
}

// Opens or creates a real folder owned by this user or the system. A folder, link or file of
// someone else's is renamed by SetAside, and the next round makes a fresh folder under the name. A
// link or file of our own stays where it is, and the call fails with ERROR_DIRECTORY. Up to 8
// rounds are made because another process can take the name between any two steps.
bool OpenOwnedFolder(const FolderHandle &parent, const std::string &name, OwnedFolderAccess access,
                     FolderHandle &folder, std::error_code &error) {
  const std::wstring wide = Widen(name);
  SecurityDescriptor descriptor;
  if (access == OwnedFolderAccess::Protected) {
    descriptor = ProtectedDescriptor();
    if (!descriptor) {
      error = LastSystemError();
      return false;
    }
  }
  const ACCESS_MASK rights =
      kFolderAccess | (access == OwnedFolderAccess::Protected ? WRITE_DAC : 0);
  for (int attempt = 0; attempt < 8; ++attempt) {
    win32::FileHandle handle;
    // FILE_OPEN_IF opens or creates in one step, leaving no gap between a test and a creation.
    // With FILE_DIRECTORY_FILE a plain file under the name gives ERROR_DIRECTORY, the one failure
    // that is looked into further below.
    DWORD result = OpenInFolder(parent, wide, rights, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                                FILE_ATTRIBUTE_NORMAL, descriptor.get(), handle);
    EntryFacts facts;
    if (result == ERROR_SUCCESS && !Facts(handle.Get(), facts)) result = GetLastError();
    if (result == ERROR_SUCCESS && !facts.link && facts.folder) {
      if (!win32::OwnedByUsOrSystem(handle.Get())) {
        // Made first by someone else, who may hold open files inside it.
        handle.Close();
        result = SetAside(parent, wide);
        if (result != ERROR_SUCCESS) {
          error = Win32Error(result);
          return false;
        }
        continue;
      }
      if (access == OwnedFolderAccess::Protected) {
        result = Protect(handle.Get());
        if (result != ERROR_SUCCESS) {
          error = Win32Error(result);
          return false;
        }
      }
      folder = FolderHandle(OwnedHandle(Held(handle.Release())), parent.Child(name));
      return true;
    }
    if (result != ERROR_SUCCESS && result != ERROR_DIRECTORY) {
      error = Win32Error(result);
      return false;
    }
    // A link, a junction or a file holds the name.
    handle.Close();
    win32::FileHandle entry;
    // Opened again without FILE_DIRECTORY_FILE, so that a plain file can be opened too and its
    // owner read. If even this fails, perhaps because the entry has just gone, the next round
    // starts over.
    if (OpenInFolder(parent, wide, kLookAccess, FILE_OPEN, 0, 0, nullptr, entry) != ERROR_SUCCESS) {
      continue;
    }
    if (win32::OwnedByUsOrSystem(entry.Get())) {
      error = Win32Error(ERROR_DIRECTORY);
      return false;
    }
    entry.Close();
    result = SetAside(parent, wide);
    if (result != ERROR_SUCCESS) {
      error = Win32Error(result);
      return false;
    }
  }
  error = Win32Error(ERROR_RETRY);
  return false;
}

// With create set, this is OpenOwnedFolder below a parent given by path. Without it nothing is
// made, moved or protected anew and access is not consulted, so the folder has to pass the
// stricter TrustedAndClosed as it stands; whatever is wrong with it then comes out as
// ERROR_PATH_NOT_FOUND.
bool OpenOwnedFolderAt(const std::string &path, OwnedFolderAccess access, bool create,
                       FolderHandle &folder, std::error_code &error) {
  std::string parentPath, name;
  FolderHandle parent;
  if (!SplitEntryPath(path, parentPath, name) || !OpenFolder(parentPath, parent, error)) {
    // A code set by OpenFolder is kept; a path that cannot be split brings none of its own.
    if (!error) error = Win32Error(ERROR_INVALID_NAME);
    return false;
  }
  if (create) return OpenOwnedFolder(parent, name, access, folder, error);
  win32::FileHandle handle;
  EntryFacts facts;
  if (OpenInFolder(parent, Widen(name), kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, 0, nullptr,
                   handle) != ERROR_SUCCESS ||
      !Facts(handle.Get(), facts) || facts.link || !TrustedAndClosed(handle.Get())) {
    error = Win32Error(ERROR_PATH_NOT_FOUND);
    return false;
  }
  folder = FolderHandle(OwnedHandle(Held(handle.Release())), parent.Child(name));
  return true;
}

// Never creates or changes anything. A missing folder, a link, a plain file and a foreign owner
// all give the same false, and folder is then left as it was. Ownership is enough here; the access
// list is not examined.
bool OpenExistingOwnedFolder(const FolderHandle &parent, const std::string &name,
                             FolderHandle &folder) {
  win32::FileHandle handle;
  EntryFacts facts;
  if (OpenInFolder(parent, Widen(name), kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, 0, nullptr,
                   handle) != ERROR_SUCCESS ||
      !Facts(handle.Get(), facts) || facts.link || !win32::OwnedByUsOrSystem(handle.Get())) {
    return false;
  }
  folder = FolderHandle(OwnedHandle(Held(handle.Release())), parent.Child(name));
  return true;
}

// Gives a handle to a plain file on disk, with a single name and owned by this user or the system,
// creating it if needed. Another kind of entry is deleted in the first round so that the second
// can create the file; a real folder is not deleted and ends in an error. The caller owns the
// handle, and an empty one means that error is set.
OwnedHandle OpenOwnedFileForWriting(const FolderHandle &folder, const std::string &name,
                                    bool append, bool truncate, std::error_code &error) {
  const std::wstring wide = Widen(name);
  SecurityDescriptor descriptor = ProtectedDescriptor();
  if (!descriptor) {
    error = LastSystemError();
    return {};
  }
  // Appending alone makes every write land at the end, whoever else appends; emptying the
  // file takes the right to write anywhere.
  const ACCESS_MASK rights = (append ? FILE_APPEND_DATA : FILE_WRITE_DATA) |
                             (truncate ? FILE_WRITE_DATA : 0) | kLookAccess;
  for (int attempt = 0; attempt < 2; ++attempt) {
    win32::FileHandle file;
    DWORD result = OpenInFolder(folder, wide, rights, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE,
                                FILE_ATTRIBUTE_NORMAL, descriptor.get(), file);
    EntryFacts facts;
    if (result == ERROR_SUCCESS && Facts(file.Get(), facts) && !facts.link && !facts.folder &&
        facts.disk && facts.links == 1 && win32::OwnedByUsOrSystem(file.Get())) {
      if (truncate) {
        // The zeroed structure sets the length to 0. Emptying waits until the checks have passed:
        // an open that overwrites would already have wiped a hard-linked file before its links
        // were counted.
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end)) {
          error = LastSystemError();
          return {};
        }
      }
      return OwnedHandle(Held(file.Release()));
    }
    // Anything but a plain file of ours: a link, a hard link to a file elsewhere, a folder.
    if (result != ERROR_SUCCESS && result != ERROR_ACCESS_DENIED &&
        result != ERROR_CANT_ACCESS_FILE && result != ERROR_CANT_RESOLVE_FILENAME) {
      error = Win32Error(result);
      return {};
    }
    file.Close();
    if (!RemoveFolderEntry(folder, name)) {
      error = LastSystemError();
      return {};
    }
  }
  error = Win32Error(ERROR_FILE_EXISTS);
  return {};
}

bool AppendToOwnedFile(const FolderHandle &folder, const std::string &name, std::string_view bytes,
                       std::uint64_t emptyAboveBytes, std::error_code &error) {
  const OwnedHandle file = OpenOwnedFileForWriting(folder, name, true, false, error);
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Raw(file.Get()), &size)) {
    error = LastSystemError();
    return false;
  }
  // The size is tested before the append, so a file can pass the limit by one call's bytes: with a
  // limit of 100, a file of 100 bytes takes 50 more, and the next call finds 150 and empties it
  // first. A second handle does the emptying because the append handle lacks FILE_WRITE_DATA; the
  // first one then writes at the new end, offset 0.
  if (static_cast<std::uint64_t>(size.QuadPart) > emptyAboveBytes &&
      !OpenOwnedFileForWriting(folder, name, false, true, error)) {
    return false;
  }
  // WriteFile takes a 32-bit count, and larger input is refused because it could not go out in a
  // single write.
  if (bytes.size() > 0xFFFFFFFFu) {
    error = Win32Error(ERROR_INVALID_PARAMETER);
    return false;
  }
  // One write per call keeps lines of several writers whole.
  DWORD written = 0;
  if (!WriteFile(Raw(file.Get()), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                 nullptr)) {
    error = LastSystemError();
    return false;
  }
  return true;
}

// Fills a helper file, flushes it and renames it over name, so the target keeps its old contents
// until the new ones are complete. On failure the helper is marked for deletion, and failedAt,
// which may be null, receives the step that failed.
bool WriteFileAtomically(const FolderHandle &folder, const std::string &name,
                         std::string_view contents, std::error_code &error,
                         AtomicWriteStep *failedAt) {
  const auto fail = [&](AtomicWriteStep step, DWORD code) {
    if (failedAt) *failedAt = step;
    error = Win32Error(code);
    return false;
  };
  if (failedAt) *failedAt = AtomicWriteStep::kNone;
  const std::wstring wide = Widen(name);
  // state.json is written by way of state.json.tmp. Being in the same folder keeps both on one
  // volume, where a rename moves no data.
  const std::wstring temporary = wide + L".tmp";
  if (!IsSingleEntry(wide)) return fail(AtomicWriteStep::kCreate, ERROR_INVALID_NAME);
  SecurityDescriptor descriptor = ProtectedDescriptor();
  if (!descriptor) return fail(AtomicWriteStep::kCreate, GetLastError());
  // Whoever held the old temporary file open never reaches the new one.
  if (!RemoveFolderEntry(folder, win32::Narrow(temporary))) {
    return fail(AtomicWriteStep::kCreate, GetLastError());
  }
  win32::FileHandle file;
  // FILE_CREATE fails if the name has been taken again since the removal, so the file is sure to
  // be new and to carry the protected list. DELETE is requested now because the rename and
  // MarkForDeletion both work through this handle.
  DWORD result = OpenInFolder(
      folder, temporary, GENERIC_WRITE | DELETE | kLookAccess, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, descriptor.get(), file);
  if (result != ERROR_SUCCESS) return fail(AtomicWriteStep::kCreate, result);
  // Once the helper exists, failures go through here to remove it. The code comes in as an
  // argument, so GetLastError is read before MarkForDeletion can overwrite it.
  const auto discard = [&](AtomicWriteStep step, DWORD code) {
    MarkForDeletion(file.Get());
    file.Close();
    return fail(step, code);
  };
  if (contents.size() > 0xFFFFFFFFu) return discard(AtomicWriteStep::kWrite, ERROR_FILE_TOO_LARGE);
  DWORD written = 0;
  if (!WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                 nullptr)) {
    return discard(AtomicWriteStep::kWrite, GetLastError());
  }
  if (written != contents.size()) return discard(AtomicWriteStep::kWrite, ERROR_WRITE_FAULT);
  // Hidden and temporary only while it is the helper file.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  // Both steps come before the rename: the target must not appear hidden, and its name should not
  // lead to data that is still only in the cache if the power fails.
  if (!SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic) ||
      !FlushFileBuffers(file.Get())) {
    return discard(AtomicWriteStep::kWrite, GetLastError());
  }
  // Over the name itself: a link there is replaced, never followed.
  result = RenameOpenEntry(file.Get(), folder, wide, true);
  if (result != ERROR_SUCCESS) return discard(AtomicWriteStep::kReplace, result);
  return true;
}

// Returns the whole file or nothing: a missing entry, a link, a folder, a failed read and a file
// above maxBytes all give nullopt. The owner is not looked at.
std::optional<std::string> ReadRegularFile(const FolderHandle &folder, const std::string &name,
                                           std::size_t maxBytes) {
  win32::FileHandle file;
  EntryFacts facts;
  if (OpenInFolder(folder, Widen(name), GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, 0,
                   nullptr, file) != ERROR_SUCCESS ||
      !Facts(file.Get(), facts) || facts.link || facts.folder || !facts.disk) {
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return text;
    // Counted while reading, since the file may grow meanwhile. The limit itself is allowed: with
    // maxBytes 4096, the first chunk of 4096 is kept, and a single byte in the second makes 4097
    // and gives nullopt.
    if (text.size() + got > maxBytes) return std::nullopt;
    text.append(chunk, got);
  }
}

// Moves any kind of entry, folders and links included, without checking its owner; an existing
// target is replaced where the file system permits it.
bool RenameInFolder(const FolderHandle &folder, const std::string &from, const std::string &to,
                    std::error_code &error) {
  win32::FileHandle entry;
  DWORD result =
      OpenInFolder(folder, Widen(from), DELETE | kLookAccess, FILE_OPEN, 0, 0, nullptr, entry);
  const std::wstring target = Widen(to);
  if (result == ERROR_SUCCESS && !IsSingleEntry(target)) result = ERROR_INVALID_NAME;
  if (result == ERROR_SUCCESS) result = RenameOpenEntry(entry.Get(), folder, target, true);
  if (result != ERROR_SUCCESS) {
    error = Win32Error(result);
    return false;
  }
  return true;
}

// An entry that is already gone counts as removed. On false the reason is in the last error, which
// callers read right away, so the codes found here are stored there by hand. For a hard link only
// this name goes, and the file lives on under its others.
bool RemoveFolderEntry(const FolderHandle &folder, const std::string &name) {
  win32::FileHandle entry;
  const DWORD result =
      OpenInFolder(folder, Widen(name), DELETE | kLookAccess, FILE_OPEN, 0, 0, nullptr, entry);
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return false;
  }
  EntryFacts facts;
  // A folder is no entry to drop this way (a link or junction to one is).
  if (Facts(entry.Get(), facts) && facts.folder && !facts.link) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MarkForDeletion(entry.Get());
}

// A missing folder gives false here, unlike in RemoveFolderEntry, and a junction is left alone.
bool RemoveEmptySubfolder(const FolderHandle &folder, const std::string &name) {
  win32::FileHandle entry;
  EntryFacts facts;
  if (OpenInFolder(folder, Widen(name), DELETE | kLookAccess, FILE_OPEN, FILE_DIRECTORY_FILE, 0,
                   nullptr, entry) != ERROR_SUCCESS ||
      !Facts(entry.Get(), facts) || facts.link) {
    return false;
  }
  // Refused by the file system while anything is inside.
  return MarkForDeletion(entry.Get());
}

}  // namespace corvane::native
