#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files/atomic_file.h"
#include "native/native_handle.h"

namespace corvane::native {

// Errors are the platform's own (native/error_text.h): errno values here,
// Win32 codes on Windows, comparable to std::errc.

// Who may use a folder the service makes its own.
enum class OwnedFolderAccess {
  // Others may look inside, only the service writes: 0755, or on Windows the
  // security the folder inherits.
  Shared,
  // Only the service: 0700, or on Windows the protected access list (Local
  // System and Administrators, nothing inherited from above), applied again
  // at every open.
  Protected,
};

// A file or folder of this process, closed when dropped.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle &&other) noexcept : handle_(other.Release()) {}
  OwnedHandle &operator=(OwnedHandle &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedHandle(const OwnedHandle &) = delete;
  OwnedHandle &operator=(const OwnedHandle &) = delete;
  ~OwnedHandle() { Reset(); }

  NativeHandle Get() const { return handle_; }
  bool Valid() const { return handle_ != kNoHandle; }
  explicit operator bool() const { return Valid(); }
  NativeHandle Release() {
    const NativeHandle handle = handle_;
    handle_ = kNoHandle;
    return handle;
  }
  void Reset(NativeHandle handle = kNoHandle);

 private:
  NativeHandle handle_ = kNoHandle;
};

// A folder held by handle: whatever is done inside it stays inside it, even
// when its name is swapped afterwards for another folder or a link.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(OwnedHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  bool Valid() const { return handle_.Valid(); }
  NativeHandle Handle() const { return handle_.Get(); }
  const std::string &Path() const { return path_; }
  // The path of an entry inside the folder, for messages and command lines.
  std::string Child(const std::string &name) const;

 private:
  OwnedHandle handle_;
  std::string path_;
};

// The folder holding the last entry of path ("." when there is none, a root kept as one)
// and that entry's name; false when path ends in a separator.
bool SplitEntryPath(const std::string &path, std::string &parent, std::string &name);

// Opens the folder at path as it is: the root the caller was given.
bool OpenFolder(const std::string &path, FolderHandle &folder, std::error_code &error);

// Opens the folder `name` inside parent without following a link, creating
// it when missing, and leaves it owned by this user with exactly `access`.
// Whatever holds the name without being this user's (a folder, a link or a
// file someone else planted first) is moved aside under a fresh name and a
// new folder made, so nothing planted is ever used. Something of this
// user's that is not a folder is refused (not_a_directory). `name` is one
// entry; on Windows a separator, a stream (":") or a dot name is refused.
bool OpenOwnedFolder(const FolderHandle &parent, const std::string &name, OwnedFolderAccess access,
                     FolderHandle &folder, std::error_code &error);

// The folder at path, for state folders directly under a root that others
// may write to: its parent opened as it is, the folder itself as
// OpenOwnedFolder opens it (create), or else only when it is already there,
// no link, and kept by this user or the system's with nobody else able to
// write to it, so a reader without rights of its own trusts the service's
// folder and nobody else's.
bool OpenOwnedFolderAt(const std::string &path, OwnedFolderAccess access, bool create,
                       FolderHandle &folder, std::error_code &error);

// Opens an existing folder of this user without following a link; creates,
// moves and changes nothing. False when there is none.
bool OpenExistingOwnedFolder(const FolderHandle &parent, const std::string &name,
                             FolderHandle &folder);

// Opens the file `name` in folder for writing (appending when asked) without
// following a link or waiting on a FIFO, creating it protected when missing.
// Anything by that name that is not a regular file of this user with a
// single link (a FIFO, a device, a hard link to a file elsewhere) is removed,
// the entry only, and a new file made. `truncate` empties it after the checks.
OwnedHandle OpenOwnedFileForWriting(const FolderHandle &folder, const std::string &name,
                                    bool append, bool truncate, std::error_code &error);

// Appends the bytes in one write to the file `name` of folder, opened as
// OpenOwnedFileForWriting opens it; a file larger than emptyAboveBytes is emptied first.
bool AppendToOwnedFile(const FolderHandle &folder, const std::string &name, std::string_view bytes,
                       std::uint64_t emptyAboveBytes, std::error_code &error);

using AtomicWriteStep = files::AtomicWriteStep;

// Replaces `name` in folder in one step through "<name>.tmp": whatever entry
// had that name is removed first and the temporary file created exclusively
// (protected, never through a link), written with a count check and flushed,
// then renamed over `name`; a link at `name` is replaced, never followed. On
// failure `name` is untouched, the temporary file is gone and `failedAt`
// names the step.
bool WriteFileAtomically(const FolderHandle &folder, const std::string &name,
                         std::string_view contents, std::error_code &error,
                         AtomicWriteStep *failedAt = nullptr);

// The whole of a regular file of folder, opened without following a link or
// waiting on a FIFO; nullopt when there is none or it holds more than maxBytes.
std::optional<std::string> ReadRegularFile(const FolderHandle &folder, const std::string &name,
                                           std::size_t maxBytes);

// Renames an entry of folder within it, replacing the target.
bool RenameInFolder(const FolderHandle &folder, const std::string &from, const std::string &to,
                    std::error_code &error);

// Removes an entry (a link itself, never what it points to); a missing one
// counts as removed.
bool RemoveFolderEntry(const FolderHandle &folder, const std::string &name);

// Removes an empty subfolder; anything else stays.
bool RemoveEmptySubfolder(const FolderHandle &folder, const std::string &name);

}  // namespace corvane::native
