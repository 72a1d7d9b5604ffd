/*
 * Wraps the POSIX calls for inspecting, creating, reading, writing and removing files and folders.
 * Functions that must not be misled by a planted name open it without following links and then
 * check the open descriptor, so the file checked is the file used. Whole-file replacement goes
 * through the helpers in corvane::files, while WriteFileInPlace and AppendToFile change the
 * existing file. No state is shared between calls.
 */
#include "native/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "native/owned_folder.h"
#include "native/paths.h"
#include "native/posix/atomic_replace.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// A bare file name has no parent part, and opening an empty path would fail, so it maps to the
// current folder.
std::string FolderOf(const std::string &path) {
  const std::string parent = ParentDirectory(path);
  return parent.empty() ? "." : parent;
}

}  // namespace

// Links are not followed: a link to a file or folder counts as Other. Any lstat failure, such as a
// denied parent folder, reads as Missing.
PathKind GetPathKind(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

bool EnsureFolder(const std::string &path, FolderAccess access, std::error_code &error) {
  if (access == FolderAccess::Protected) {
    // Made anew when someone else made it first, so nothing of theirs (a
    // file they keep open, a link) is ever inside a protected folder.
    FolderHandle folder;
    if (OpenOwnedFolderAt(path, OwnedFolderAccess::Protected, true, folder, error)) return true;
    // Gives the protected branch the same error as the default one when something other than a
    // folder holds the name.
    if (error == std::errc::not_a_directory) error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  // Creating first and looking only after EEXIST leaves no gap between a check and the creation.
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) {
    error = LastError();
    return false;
  }
  struct stat info {};
  // lstat makes a link to a folder fail here, even if its target would be acceptable.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  // A folder another user made is theirs to change under us.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  return true;
}

// Unlike EnsureFolder, an existing folder is a failure here, so success means this call made it.
// The umask narrows the mode.
bool CreateFolder(const std::string &path, std::error_code &error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  error = LastError();
  return false;
}

// Works from the top down by recursion. For "/a/b/c" with only "/a" present, it climbs to "/a",
// then creates "/a/b" and "/a/b/c". The nearest existing folder also passes through EnsureFolder,
// so it must belong to this user or root; folders above it are not checked.
bool EnsureFolderTree(const std::string &path, std::error_code &error) {
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  if (GetPathKind(path) != PathKind::Directory) {
    const std::string parent = ParentDirectory(path);
    // The comparison with path ends the recursion if a path is its own parent.
    if (!parent.empty() && parent != path && !EnsureFolderTree(parent, error)) return false;
  }
  return EnsureFolder(path, FolderAccess::Default, error);
}

// Hands a file or folder to this user and group and removes all access for others. Everything goes
// through one descriptor, so a rename in between cannot redirect the change. A link makes the open
// fail, and O_NONBLOCK keeps a FIFO from stalling it.
bool ProtectPath(const std::string &path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    // The calls before this succeeded and left no reason in errno, so one is set for a caller that
    // reads it.
    errno = EINVAL;
    return false;
  }
  if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
      ::fchown(fd.Get(), ::geteuid(), ::getegid()) != 0) {
    return false;
  }
  // Full access for the owner includes running a program: an executable
  // keeps its execute bit for the owner alone.
  const mode_t mode = S_ISDIR(info.st_mode) || (info.st_mode & 0111) != 0 ? 0700 : 0600;
  // A program with mode 0755 ends as 0700, a data file with 0644 as 0600, and a folder as 0700.
  return ::fchmod(fd.Get(), mode) == 0;
}

bool IsPathProtected(const std::string &path) {
  const std::optional<FileStamp> stamp = GetFileStamp(path);
  return stamp && stamp->isProtected;
}

// Describes the name itself, not a link's target. Volume and index together identify the file,
// while size and the two times show whether it has changed.
std::optional<FileStamp> GetFileStamp(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.kind = S_ISREG(info.st_mode)   ? PathKind::File
               : S_ISDIR(info.st_mode) ? PathKind::Directory
                                       : PathKind::Other;
  // Protected here concerns writing, not reading: with the right owner, 0644 qualifies and 0664
  // does not. A link is of kind Other and so does not qualify.
  stamp.isProtected = stamp.kind != PathKind::Other && info.st_uid == ::geteuid() &&
                      (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  stamp.volume = info.st_dev;
  stamp.index = info.st_ino;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  constexpr std::int64_t kNanos = 1000000000;
  // The 64-bit constant makes the product 64-bit: 2 seconds and 5 nanoseconds become 2000000005.
  stamp.modifiedAtNanos = info.st_mtim.tv_sec * kNanos + info.st_mtim.tv_nsec;
  stamp.changedAtNanos = info.st_ctim.tv_sec * kNanos + info.st_ctim.tv_nsec;
  return stamp;
}

// stat follows links, so a link to a file counts although GetPathKind calls it Other. Devices and
// pipes count too; a dangling link does not.
bool ExistsAsFile(const std::string &path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads to the end of the file without asking for its size, which lets it read /proc files that
// report a size of 0. A file over the limit is an error, not a shortened result.
std::optional<std::string> ReadFileLimited(const std::string &path, std::uint64_t maxBytes,
                                           std::error_code &error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = LastError();
    return std::nullopt;
  }
  std::string contents;
  std::vector<char> chunk(16384);
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return std::nullopt;
    }
    if (got == 0) break;
    // Tested before appending, so the text stays within the limit; a file of exactly maxBytes
    // passes.
    if (contents.size() + static_cast<size_t>(got) > maxBytes) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    contents.append(chunk.data(), static_cast<size_t>(got));
  }
  return contents;
}

std::optional<std::string> ReadProtectedFile(const std::string &path, std::uint64_t maxBytes,
                                             std::error_code &error) {
  // Not blocking, so a pipe put in the file's place cannot hold the reader.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // When the open fails, fstat is skipped and errno still holds the open's reason.
  if (!fd || ::fstat(fd.Get(), &info) != 0) {
    error = LastError();
    return std::nullopt;
  }
  // Only a plain file owned by this user and not writable by group or others is read. These are
  // facts about the open file, so swapping the name afterwards changes nothing.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = std::make_error_code(std::errc::permission_denied);
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    error = std::make_error_code(std::errc::file_too_large);
    return std::nullopt;
  }
  // One byte more than its size, so a file that grew meanwhile is noticed.
  std::string contents(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    const ssize_t got = ::read(fd.Get(), contents.data() + done, contents.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return std::nullopt;
    }
    done += static_cast<std::size_t>(got);
    // A plain file reads short only at its end.
    if (done < contents.size()) break;
    // Reaching this point means the buffer is full and the file has grown. With size 100 and a
    // limit of 150, the buffer goes from 101 to 151 bytes, and filling that proves the file is
    // over the limit.
    if (done > maxBytes) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    contents.resize(std::min<std::uint64_t>(contents.size() * 2, maxBytes + 1));
  }
  contents.resize(done);
  return contents;
}

// A file longer than maxBytes is no failure here, unlike in ReadFileLimited: reading just stops
// early. The error is set only when the file cannot be opened.
std::optional<std::string> ReadFileHead(const std::string &path, std::uint64_t maxBytes,
                                        std::error_code &error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = LastError();
    return std::nullopt;
  }
  std::string text;
  char block[4096];
  while (text.size() < maxBytes) {
    const ssize_t got = ::read(fd.Get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

// Returns empty text for a missing file, a link, anything but a plain file, or a failed read, so
// callers cannot tell these from an empty file.
std::string ReadFileTail(const std::string &path, std::uint64_t maxBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const off_t size = ::lseek(fd.Get(), 0, SEEK_END);
  if (size < 0) return {};
  // With 1000 bytes and a limit of 300, reading starts at 700. A file within the limit is read
  // from its beginning.
  const off_t start =
      static_cast<std::uint64_t>(size) > maxBytes ? size - static_cast<off_t>(maxBytes) : 0;
  if (::lseek(fd.Get(), start, SEEK_SET) < 0) return {};
  std::string tail(static_cast<size_t>(size - start), '\0');
  const ssize_t got = ::read(fd.Get(), tail.data(), tail.size());
  // The file may have shrunk since its size was taken, so the text is cut to what was really read.
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return tail;
}

bool WriteFileAtomically(const std::string &path, std::string_view contents,
                         std::error_code &error) {
  return files::WriteFileAtomically(path, contents, 0600, error);
}

bool WriteFileInPlace(const std::string &path, std::string_view contents, std::error_code &error) {
  // O_TRUNC empties the file before the new bytes arrive, so a reader or a failure in between can
  // meet an empty or partial file. The file keeps its identity, and the mode applies only if it is
  // created here.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) {
    error = LastError();
    return false;
  }
  const ssize_t written = ::write(fd.Get(), contents.data(), contents.size());
  if (written < 0) {
    error = LastError();
    return false;
  }
  if (static_cast<size_t>(written) != contents.size()) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

bool CopyFileAtomically(const std::string &source, const std::string &target,
                        std::error_code &error) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!from || ::fstat(from.Get(), &info) != 0) {
    error = LastError();
    return false;
  }
  UniqueFd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    error = LastError();
    return false;
  }
  // ReplaceFileInFolder calls this with the temporary file's descriptor; returning false makes it
  // drop that file and leave the target as it was.
  const auto copy = [&](int to, std::error_code &copyError) {
    std::vector<char> chunk(65536);
    for (;;) {
      const ssize_t got = ::read(from.Get(), chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        copyError = LastError();
        return false;
      }
      if (got == 0) return true;
      if (!files::WriteAll(to, std::string_view(chunk.data(), static_cast<size_t>(got)),
                           copyError)) {
        return false;
      }
    }
  };
  const auto slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The copy takes the source's permission bits but not its set-user, set-group or sticky bits.
  // The empty third field asks for a random temporary name.
  return files::ReplaceFileInFolder({folder.Get(), name, {}, info.st_mode & 0777}, copy, error);
}

bool AppendToFile(const std::string &path, std::string_view bytes, std::uint64_t emptyAboveBytes,
                  std::error_code &error) {
  // Never waits on a FIFO, and writes only a plain file of this user's with
  // one link, so a planted name cannot stall the writer or reach a file elsewhere.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    error = LastError();
    return false;
  }
  struct stat info {};
  // F_SETFL replaces the status flags, so this drops O_NONBLOCK, needed only for the open, and
  // keeps appending.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || ::fcntl(fd.Get(), F_SETFL, O_APPEND) != 0) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  // The size is tested before the new bytes are added: with a limit of 1000, a file of 1000 bytes
  // is appended to and one of 1001 is emptied first. One append can therefore carry the file past
  // the limit.
  if (static_cast<std::uint64_t>(info.st_size) > emptyAboveBytes && ::ftruncate(fd.Get(), 0) != 0) {
    error = LastError();
    return false;
  }
  // One write per call keeps lines of several writers whole.
  const ssize_t written = ::write(fd.Get(), bytes.data(), bytes.size());
  if (written < 0) {
    error = LastError();
    return false;
  }
  return static_cast<size_t>(written) == bytes.size();
}

bool RemoveFile(const std::string &path, std::error_code &error) {
  // A file that is already gone counts as removed. For a link, the link goes and its target stays.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = LastError();
    return false;
  }
  return true;
}

bool RemoveEmptyFolder(const std::string &path) {
  // rmdir refuses a folder that still holds anything, so no contents are lost.
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace corvane::native
