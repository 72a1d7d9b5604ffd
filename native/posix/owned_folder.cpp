/*
 * Opens, creates, writes and removes entries relative to a held folder descriptor, so a parent
 * path changed meanwhile cannot redirect the work. OpenFolder or OpenOwnedFolderAt gives the first
 * handle; the other calls take it with an entry name. Apart from OpenFolder, the opening calls
 * refuse a link as the last component and check what they got on the open descriptor, not on the
 * name. OpenOwnedFolder moves a foreign entry aside, while OpenOwnedFileForWriting removes it, and
 * both then try again.
 */
#include "native/posix/owned_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace corvane::native {
namespace {

// Reads errno, so it has to run before any other call that may change it, cleanup included.
std::error_code LastError() {
  return {errno, std::generic_category()};
}

bool OwnedByUs(const struct stat &info) {
  return info.st_uid == ::geteuid();
}

mode_t ModeOf(OwnedFolderAccess access) {
  return access == OwnedFolderAccess::Protected ? 0700 : 0755;
}

FolderHandle HeldFolder(UniqueFd fd, std::string path) {
  return FolderHandle(OwnedHandle(fd.Release()), std::move(path));
}

// Appends the tag and 12 random hex digits (48 bits): "logs" with ".new-" becomes "logs.new-" and
// 12 digits, a name others can hardly take beforehand.
std::string FreshName(const std::string &name, const char *tag) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string fresh = name + tag;
  for (int i = 0; i < 12; ++i) fresh += kHex[random() % 16];
  return fresh;
}

// Puts a folder of our own in the place of whatever holds the name, in one
// step, so the name is never free for someone else to take in between; what
// held it stays aside, for whoever planted it to take back.
bool ReplaceWithOwnFolder(const FolderHandle &parent, const std::string &name, mode_t mode,
                          std::error_code &error) {
  const std::string fresh = FreshName(name, ".new-");
  if (::mkdirat(FolderFd(parent), fresh.c_str(), mode) != 0) {
    error = LastError();
    return false;
  }
  // After the exchange the fresh name holds the foreign entry, which the second rename moves
  // aside. That rename's result is ignored, because our folder is already in place.
  if (::renameat2(FolderFd(parent), fresh.c_str(), FolderFd(parent), name.c_str(),
                  RENAME_EXCHANGE) == 0) {
    ::renameat2(FolderFd(parent), fresh.c_str(), FolderFd(parent),
                FreshName(name, ".untrusted-").c_str(), RENAME_NOREPLACE);
    return true;
  }
  // The exchange needs both names to exist, so ENOENT means the entry went away meanwhile; a plain
  // rename that refuses to overwrite then does the job.
  const bool vanished = errno == ENOENT;
  if (vanished && ::renameat2(FolderFd(parent), fresh.c_str(), FolderFd(parent), name.c_str(),
                              RENAME_NOREPLACE) == 0) {
    return true;
  }
  error = LastError();
  ::unlinkat(FolderFd(parent), fresh.c_str(), AT_REMOVEDIR);
  return vanished && errno == EEXIST;  // taken again: the caller looks once more
}

}  // namespace

// Closes the handle held so far before taking the new one; passing kNoHandle just closes.
void OwnedHandle::Reset(NativeHandle handle) {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = handle;
}

// Follows links and checks no owner, unlike the calls below; folder is set only on success.
bool OpenFolder(const std::string &path, FolderHandle &folder, std::error_code &error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error = LastError();
    return false;
  }
  folder = HeldFolder(std::move(fd), path);
  return true;
}

// Each pass starts by opening the name again. Creating or replacing an entry never returns success
// itself but leads to another pass, so the folder handed out has been checked on its own
// descriptor. Eight passes bound the contest with someone who keeps changing the name.
bool OpenOwnedFolder(const FolderHandle &parent, const std::string &name, OwnedFolderAccess access,
                     FolderHandle &folder, std::error_code &error) {
  const mode_t mode = ModeOf(access);
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd(
        ::openat(FolderFd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) {
        // EEXIST is no failure: someone else made the entry first, and the next pass judges it
        // like any other.
        if (::mkdirat(FolderFd(parent), name.c_str(), mode) != 0 && errno != EEXIST) {
          error = LastError();
          return false;
        }
        continue;
      }
      if (errno != ELOOP && errno != ENOTDIR) {
        error = LastError();
        return false;
      }
      // A link or something else that is no folder holds the name.
      struct stat info {};
      // Looks at the link itself, not its target. A failure here means the entry may just have
      // gone, so the name is tried again.
      if (::fstatat(FolderFd(parent), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // An entry of our own that is no folder is reported, not replaced; only foreign ones are
      // moved aside.
      if (OwnedByUs(info)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
      }
      if (!ReplaceWithOwnFolder(parent, name, mode, error)) return false;
      continue;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
      error = LastError();
      return false;
    }
    if (!OwnedByUs(info)) {
      // Made first by someone else, who may hold open files inside it.
      fd.Reset();
      if (!ReplaceWithOwnFolder(parent, name, mode, error)) return false;
      continue;
    }
    // The umask may have narrowed the mode given to mkdirat, and a folder that already existed may
    // have another one, so the mode is passed on here for both.
    if (!files::TakeOwnership(fd.Get(), mode)) {
      error = LastError();
      return false;
    }
    folder = HeldFolder(std::move(fd), parent.Child(name));
    return true;
  }
  error = std::make_error_code(std::errc::resource_unavailable_try_again);
  return false;
}

// With create, the last component is made or replaced as in OpenOwnedFolder. Without it nothing is
// changed and access is not used.
bool OpenOwnedFolderAt(const std::string &path, OwnedFolderAccess access, bool create,
                       FolderHandle &folder, std::error_code &error) {
  std::string parentPath, name;
  FolderHandle parent;
  if (!SplitEntryPath(path, parentPath, name) || !OpenFolder(parentPath, parent, error)) {
    // SplitEntryPath reports no reason, so one is filled in here; this relies on error being clear
    // on entry.
    if (!error) error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  if (create) return OpenOwnedFolder(parent, name, access, folder, error);
  UniqueFd fd(
      ::openat(FolderFd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // Root's folders are accepted here too, but none that group or others may write: 0755 passes,
  // 0775 does not. Every refusal is reported as a missing folder.
  if (!fd || ::fstat(fd.Get(), &info) != 0 || (!OwnedByUs(info) && info.st_uid != 0) ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  folder = HeldFolder(std::move(fd), parent.Child(name));
  return true;
}

bool OpenExistingOwnedFolder(const FolderHandle &parent, const std::string &name,
                             FolderHandle &folder) {
  UniqueFd fd(
      ::openat(FolderFd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.Get(), &info) != 0 || !OwnedByUs(info)) return false;
  folder = HeldFolder(std::move(fd), parent.Child(name));
  return true;
}

OwnedHandle OpenOwnedFileForWriting(const FolderHandle &folder, const std::string &name,
                                    bool append, bool truncate, std::error_code &error) {
  // No O_TRUNC here: a planted hard link would be emptied before any check.
  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  // The first pass may meet an entry that fails the checks and remove it; the second then normally
  // creates the file anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::openat(FolderFd(folder), name.c_str(), flags, 0600));
    struct stat info {};
    if (fd && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) && OwnedByUs(info) &&
        info.st_nlink == 1) {
      // F_SETFL replaces the status flags, so this drops O_NONBLOCK, needed only to avoid waiting
      // on a FIFO, and must name O_APPEND again. Emptying comes last, once the file is known to be
      // ours with no second link.
      if (::fcntl(fd.Get(), F_SETFL, append ? O_APPEND : 0) != 0 ||
          !files::TakeOwnership(fd.Get(), 0600) || (truncate && ::ftruncate(fd.Get(), 0) != 0)) {
        error = LastError();
        return {};
      }
      return OwnedHandle(fd.Release());
    }
    // These errors can come from what holds the name, such as a link, a FIFO without a reader or a
    // folder. Others, such as a full disk, would not be cured by removing the entry.
    if (!fd && errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != EACCES &&
        errno != EPERM) {
      error = LastError();
      return {};
    }
    fd.Reset();
    if (!RemoveFolderEntry(folder, name)) {
      error = LastError();
      return {};
    }
  }
  error = std::make_error_code(std::errc::file_exists);
  return {};
}

// The limit is tested before writing, so the file can pass it by one write: with a limit of 1000,
// a file of 1000 bytes is still appended to, and one of 1200 is emptied first.
bool AppendToOwnedFile(const FolderHandle &folder, const std::string &name, std::string_view bytes,
                       std::uint64_t emptyAboveBytes, std::error_code &error) {
  const OwnedHandle file = OpenOwnedFileForWriting(folder, name, true, false, error);
  if (!file) return false;
  const int fd = static_cast<int>(file.Get());
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      (static_cast<std::uint64_t>(info.st_size) > emptyAboveBytes && ::ftruncate(fd, 0) != 0)) {
    error = LastError();
    return false;
  }
  // One write per call keeps lines of several writers whole.
  if (::write(fd, bytes.data(), bytes.size()) < 0) {
    error = LastError();
    return false;
  }
  return true;
}

// The contents go to name + ".tmp" in the same folder, with mode 0600, before taking the name.
bool WriteFileAtomically(const FolderHandle &folder, const std::string &name,
                         std::string_view contents, std::error_code &error,
                         AtomicWriteStep *failedAt) {
  return files::ReplaceFileInFolder(
      {FolderFd(folder), name, name + ".tmp", 0600},
      [&](int fd, std::error_code &fillError) {
        return files::WriteWholeFile(fd, contents, fillError);
      },
      error, failedAt);
}

UniqueFd OpenRegularFileForReading(const FolderHandle &folder, const std::string &name) {
  UniqueFd fd(
      ::openat(FolderFd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // Only the type is checked, not the owner. Blocking mode is restored once a regular file is
  // certain.
  if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd.Get(), F_SETFL, 0) != 0) {
    return {};
  }
  return fd;
}

// An empty file gives an empty string; nullopt means it could not be opened or read, or is too
// long.
std::optional<std::string> ReadRegularFile(const FolderHandle &folder, const std::string &name,
                                           std::size_t maxBytes) {
  UniqueFd fd = OpenRegularFileForReading(folder, name);
  if (!fd) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    // Counts the bytes really read, so a file growing meanwhile is caught too. With maxBytes 5000,
    // 4096 and then 904 bytes pass, but 905 do not.
    if (text.size() + static_cast<std::size_t>(got) > maxBytes) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// An existing file under the new name is replaced.
bool RenameInFolder(const FolderHandle &folder, const std::string &from, const std::string &to,
                    std::error_code &error) {
  if (::renameat(FolderFd(folder), from.c_str(), FolderFd(folder), to.c_str()) != 0) {
    error = LastError();
    return false;
  }
  return true;
}

// A missing entry counts as removed. Without AT_REMOVEDIR a folder is not removed, so the call
// fails on one.
bool RemoveFolderEntry(const FolderHandle &folder, const std::string &name) {
  return ::unlinkat(FolderFd(folder), name.c_str(), 0) == 0 || errno == ENOENT;
}

// The kernel refuses a folder that still has entries; a missing one gives false here, unlike
// above.
bool RemoveEmptySubfolder(const FolderHandle &folder, const std::string &name) {
  return ::unlinkat(FolderFd(folder), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace corvane::native
