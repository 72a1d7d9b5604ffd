#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "native/posix/atomic_replace.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {

// A folder held by handle: whatever is done inside it stays inside it, even
// when its name is swapped afterwards for another folder or a link.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  const std::string &Path() const { return path_; }
  // The path of an entry inside the folder, for messages and command lines.
  std::string Child(const std::string &name) const;

 private:
  UniqueFd fd_;
  std::string path_;
};

// Opens the folder at path as it is: the root the caller was given.
bool OpenFolder(const std::string &path, FolderHandle &folder, std::error_code &error);

// Opens the folder `name` inside parent without following a link, creating
// it when missing, and leaves it owned by this user with exactly `mode`.
// Whatever holds the name without being this user's (a folder, a link or a
// file someone else planted first) is swapped, in one step that never leaves
// the name free, for a new folder and left aside under a fresh name, so
// nothing planted is ever used. Something of this user's that is not a
// folder is refused (ENOTDIR).
bool OpenOwnedFolder(const FolderHandle &parent, const std::string &name, mode_t mode,
                     FolderHandle &folder, std::error_code &error);

// The folder at path, for state folders directly under a root that others
// may write to: its parent opened as it is, the folder itself as
// OpenOwnedFolder opens it (create), or else only when it is already there,
// no link, and kept by this user or the system's (root) with nobody else
// able to write to it, so a reader without rights of its own trusts the
// service's folder and nobody else's.
bool OpenOwnedFolderAt(const std::string &path, mode_t mode, bool create, FolderHandle &folder,
                       std::error_code &error);

// Opens an existing folder of this user without following a link; creates,
// moves and changes nothing. False when there is none.
bool OpenExistingOwnedFolder(const FolderHandle &parent, const std::string &name,
                             FolderHandle &folder);

// Opens the file `name` in folder for writing (appending when asked) without
// following a link or waiting on a FIFO, creating it 0600 when missing.
// Anything by that name that is not a regular file of this user with a
// single link (a FIFO, a device, a hard link to a file elsewhere) is removed,
// the entry only, and a new file made. `truncate` empties it after the checks.
UniqueFd OpenOwnedFileForWriting(const FolderHandle &folder, const std::string &name, bool append,
                                 bool truncate, std::error_code &error);

// Appends the bytes in one write to the file `name` of folder, opened as
// OpenOwnedFileForWriting opens it; a file larger than emptyAboveBytes is emptied first.
bool AppendToOwnedFile(const FolderHandle &folder, const std::string &name, std::string_view bytes,
                       std::uint64_t emptyAboveBytes, std::error_code &error);

using AtomicWriteStep = files::AtomicWriteStep;

// Replaces `name` in folder in one step through "<name>.tmp": whatever entry
// had that name is removed first and the temporary file created exclusively
// (0600, never through a link), written with a count check and flushed, then
// renamed over `name`; a link at `name` is replaced, never followed. On
// failure `name` is untouched, the temporary file is gone and `failedAt`
// names the step.
bool WriteFileAtomically(const FolderHandle &folder, const std::string &name,
                         std::string_view contents, std::error_code &error,
                         AtomicWriteStep *failedAt = nullptr);

// Opens a regular file of folder for reading, without following a link or
// waiting on a FIFO; invalid for anything else.
UniqueFd OpenRegularFileForReading(const FolderHandle &folder, const std::string &name);

// The whole of a regular file of folder (opened as OpenRegularFileForReading
// opens it); nullopt when there is none or it holds more than maxBytes.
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
