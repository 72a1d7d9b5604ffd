/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the old name.
 * WriteFileAtomically splits the path, opens the folder and passes ReplaceFileInFolder a callback
 * that writes the contents. The steps must keep their order: create, take ownership, fill, flush,
 * close, rename. A failure once the temporary file exists removes it before the error is returned.
 */
#include "native/posix/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace corvane::files {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Closes the descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int Get() const { return fd_; }
  // The descriptor is forgotten even when close fails, because Linux has released the number by
  // then and a second close could hit a file another thread just opened. Closing again is harmless
  // and reports true.
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

// O_EXCL makes the call fail when the name exists in any form, a dangling link included, so the
// descriptor always belongs to a newly made file.
int CreateExclusively(int folderFd, const std::string &name) {
  return ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}

// The temporary file, created exclusively; -1 with errno set when it cannot be.
int CreateTemporary(const AtomicReplacement &replacement, std::string &temporary) {
  if (!replacement.temporary.empty()) {
    temporary = replacement.temporary;
    // A missing entry is the normal case. A folder of that name cannot be unlinked, which ends the
    // attempt with errno set for the caller.
    if (::unlinkat(replacement.folderFd, temporary.c_str(), 0) != 0 && errno != ENOENT) return -1;
    return CreateExclusively(replacement.folderFd, temporary);
  }
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = "." + replacement.name + ".";
    // The subtraction leaves out the string's closing null, so 62 characters can be drawn. For the
    // name "a.conf" the result looks like ".a.conf.k3Zp0Q".
    for (int i = 0; i < 6; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = CreateExclusively(replacement.folderFd, temporary);
    // Another name helps only against a collision; a full disk or a denied folder would fail the
    // same way each time.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::error_code &error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next call starts at
    // offset 4 with 6 left.
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    // Without this, a write that makes no progress would loop forever.
    if (written == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteWholeFile(int fd, std::string_view contents, std::error_code &error) {
  if (!WriteAll(fd, contents, error)) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = LastError();
    return false;
  }
  // The comparison counts the whole file, so the descriptor must start out empty.
  if (static_cast<std::size_t>(info.st_size) != contents.size()) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

bool TakeOwnership(int fd, mode_t mode) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (info.st_gid != ::getegid() && ::fchown(fd, ::geteuid(), ::getegid()) != 0) return false;
  // The mask leaves out the file type bits before comparing. fchmod ignores the umask, unlike the
  // mode given at creation.
  return (info.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

bool ReplaceFileInFolder(const AtomicReplacement &replacement, const FillTemporaryFile &fill,
                         std::error_code &error, AtomicWriteStep *failedAt) {
  AtomicWriteStep ignored;
  AtomicWriteStep &step = failedAt != nullptr ? *failedAt : ignored;
  step = AtomicWriteStep::kNone;
  std::string temporary;
  Descriptor fd(CreateTemporary(replacement, temporary));
  if (fd.Get() < 0) {
    error = LastError();
    step = AtomicWriteStep::kCreate;
    return false;
  }
  // The error code is an argument, so errno is captured before the close and unlink here can
  // overwrite it. A callback that fails without giving a reason is reported as an I/O error.
  auto fail = [&](AtomicWriteStep at, std::error_code code) {
    fd.Close();
    ::unlinkat(replacement.folderFd, temporary.c_str(), 0);
    error = code ? code : std::make_error_code(std::errc::io_error);
    step = at;
    return false;
  };
  if (!TakeOwnership(fd.Get(), replacement.mode))
    return fail(AtomicWriteStep::kCreate, LastError());
  std::error_code fillError;
  if (!fill(fd.Get(), fillError)) return fail(AtomicWriteStep::kWrite, fillError);
  // The data must reach the disk before the rename does, or a crash could leave the final name on
  // an empty or partial file.
  if (::fsync(fd.Get()) != 0) return fail(AtomicWriteStep::kWrite, LastError());
  // Some file systems report a late write error only on close, so this has to succeed before the
  // old file is replaced.
  if (!fd.Close()) return fail(AtomicWriteStep::kWrite, LastError());
  if (::renameat(replacement.folderFd, temporary.c_str(), replacement.folderFd,
                 replacement.name.c_str()) != 0) {
    return fail(AtomicWriteStep::kReplace, LastError());
  }
  // The rename is only durable once the folder's entry reaches the disk.
  ::fsync(replacement.folderFd);
  return true;
}

bool WriteFileAtomically(const std::string &path, std::string_view contents, std::uint32_t mode,
                         std::error_code &error, AtomicWriteStep *failedAt) {
  // The path "/etc/a" gives folder "/etc" and name "a", "/a" gives "/" and "a", and a bare "a" is
  // looked up in the current folder.
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Get() < 0) {
    error = LastError();
    if (failedAt != nullptr) *failedAt = AtomicWriteStep::kCreate;
    return false;
  }
  return ReplaceFileInFolder(
      {folderFd.Get(), name, {}, static_cast<mode_t>(mode)},
      [&](int fd, std::error_code &fillError) { return WriteWholeFile(fd, contents, fillError); },
      error, failedAt);
}

}  // namespace corvane::files
