#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::native {

enum class PathKind { Missing, File, Directory, Other };

// What is at a path, without following a final symbolic link.
PathKind GetPathKind(const std::string &path);

enum class FolderAccess {
  Default,    // the process's usual permissions
  Protected,  // only the service's own user: owner set, mode 0700
};

// Errors are the platform's own (native/error_text.h), comparable to std::errc.

// Makes sure the folder exists. True when it was created or already is a
// folder of this user's or the system's (root); false with file_exists when
// something else is in the way, operation_not_permitted when another user made it. A protected
// folder that someone else made first is swapped for a new one of this
// user's (see OpenOwnedFolder) and left aside. Parents must exist.
bool EnsureFolder(const std::string &path, FolderAccess access, std::error_code &error);

// Creates one folder with the platform's default access (the umask, or the
// inherited access list); false with file_exists when the name is taken.
bool CreateFolder(const std::string &path, std::error_code &error);

// Creates the folder and every missing parent with default permissions; the
// folder itself, new or not, must be as EnsureFolder wants it.
bool EnsureFolderTree(const std::string &path, std::error_code &error);

// Restricts a file (0600, a program 0700) or folder (0700) to the service's own user. The
// stand-in for a protected access list that only the service and
// administrators may use. Refuses symbolic links.
bool ProtectPath(const std::string &path);

// True when the file or folder is owned by the service's user and nobody else
// may write to it.
bool IsPathProtected(const std::string &path);

// True when something other than a folder is at the path: a final link followed on
// POSIX; on Windows as GetFileAttributesW reports the entry.
bool ExistsAsFile(const std::string &path);

std::optional<std::uint64_t> FileSize(const std::string &path);

// A file as the file system names it (volume and index) and its last change, taken
// without following a final link, with the protection IsPathProtected checks. Equal
// stamps taken a moment apart mean the contents did not change between them, as far as
// the file system's clock can tell; `changedAtNanos` tells how far that is.
struct FileStamp {
  PathKind kind = PathKind::Missing;
  bool isProtected = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  // Last change of contents and of attributes, in nanoseconds of the wall clock.
  std::int64_t modifiedAtNanos = 0;
  std::int64_t changedAtNanos = 0;

  bool operator==(const FileStamp &) const = default;
};

// nullopt when nothing is at the path.
std::optional<FileStamp> GetFileStamp(const std::string &path);

// The whole file; nullopt with file_too_large when it holds more than maxBytes.
std::optional<std::string> ReadFileLimited(const std::string &path, std::uint64_t maxBytes,
                                           std::error_code &error);

// The whole file when it is a plain file that only this user (on Windows: a protected access
// list) lets anyone change, as judged on the very file opened, never through a link; nullopt
// otherwise, with file_too_large when it holds more than maxBytes.
std::optional<std::string> ReadProtectedFile(const std::string &path, std::uint64_t maxBytes,
                                             std::error_code &error);

// The file from its start up to at least maxBytes, or the whole of a smaller one: a size
// guard that reads no further than it must. nullopt with the error when it cannot be read.
std::optional<std::string> ReadFileHead(const std::string &path, std::uint64_t maxBytes,
                                        std::error_code &error);

// The last maxBytes of a regular file (all of a smaller one), opened without following a
// final link or waiting on a FIFO; empty for anything else.
std::string ReadFileTail(const std::string &path, std::uint64_t maxBytes);

// Replaces the file in one step: a hidden protected temporary file beside it,
// one write with a count check, a flush, then a rename over the target. On
// failure the target is untouched and the temporary file is gone.
bool WriteFileAtomically(const std::string &path, std::string_view contents,
                         std::error_code &error);

// Opens the file (created, or an existing one truncated) and writes the bytes
// in one call: replaced in place, no temporary file, no rename. True only when
// every byte was written.
bool WriteFileInPlace(const std::string &path, std::string_view contents, std::error_code &error);

// Replaces the target with a copy of the source in the same step, keeping the
// source's permission bits (a program stays runnable until it is protected).
bool CopyFileAtomically(const std::string &source, const std::string &target,
                        std::error_code &error);

// Appends the bytes in one write to a protected file (created 0600). A file
// larger than emptyAboveBytes is emptied first. Anything but a plain file of
// this user's with a single link (a FIFO, a link, a hard link) is refused.
bool AppendToFile(const std::string &path, std::string_view bytes, std::uint64_t emptyAboveBytes,
                  std::error_code &error);

// Removes a file; a file that is not there counts as removed.
bool RemoveFile(const std::string &path, std::error_code &error);

// Removes the folder when it is empty, never what a link in its place points to; anything
// else stays. False when nothing was removed.
bool RemoveEmptyFolder(const std::string &path);

}  // namespace corvane::native
