#include "native/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "native/paths.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

bool WriteAll(int fd, std::string_view bytes, std::error_code &error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    if (written == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool SyncFolderOf(const std::string &path) {
  const std::string parent = ParentDirectory(path);
  UniqueFd fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.Get()) == 0;
}

}  // namespace

PathKind GetPathKind(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

bool EnsureFolder(const std::string &path, FolderAccess access, std::error_code &error) {
  const mode_t mode = access == FolderAccess::Protected ? 0700 : 0755;
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno != EEXIST) {
      error = LastError();
      return false;
    }
    if (GetPathKind(path) != PathKind::Directory) {
      error = std::make_error_code(std::errc::file_exists);
      return false;
    }
    return true;
  }
  if (access == FolderAccess::Protected && !ProtectPath(path)) {
    error = LastError();
    return false;
  }
  return true;
}

bool EnsureFolderTree(const std::string &path, std::error_code &error) {
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  if (GetPathKind(path) == PathKind::Directory) return true;
  const std::string parent = ParentDirectory(path);
  if (!parent.empty() && parent != path && !EnsureFolderTree(parent, error)) return false;
  return EnsureFolder(path, FolderAccess::Default, error);
}

bool ProtectPath(const std::string &path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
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
  return ::fchmod(fd.Get(), mode) == 0;
}

bool IsPathProtected(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::uint64_t> FileSize(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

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
    if (contents.size() + static_cast<size_t>(got) > maxBytes) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    contents.append(chunk.data(), static_cast<size_t>(got));
  }
  return contents;
}

bool WriteFileAtomically(const std::string &path, std::string_view contents,
                         std::error_code &error) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary;
  temporary.reserve(folder.size() + name.size() + 8);
  temporary.append(folder).append(".").append(name).append(".XXXXXX");
  // mkstemp creates the file 0600, which is already the protected form.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) {
    error = LastError();
    return false;
  }
  auto fail = [&](std::error_code code) {
    fd.Reset();
    ::unlink(temporary.c_str());
    error = code;
    return false;
  };
  std::error_code writeError;
  if (!WriteAll(fd.Get(), contents, writeError)) return fail(writeError);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return fail(LastError());
  if (static_cast<std::uint64_t>(info.st_size) != contents.size()) {
    return fail(std::make_error_code(std::errc::io_error));
  }
  if (::fsync(fd.Get()) != 0) return fail(LastError());
  fd.Reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(LastError());
  SyncFolderOf(path);
  return true;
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
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || ::fcntl(fd.Get(), F_SETFL, O_APPEND) != 0) {
    error = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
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
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = LastError();
    return false;
  }
  return true;
}

}  // namespace corvane::native
