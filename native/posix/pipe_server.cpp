#include "native/pipe_server.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "native/files.h"
#include "native/paths.h"
#include "native/posix/unique_fd.h"
#include "native/posix/unix_socket.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace corvane::native {
namespace {

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

using SteadyClock = std::chrono::steady_clock;

// A checked caller writes its request as soon as it is greeted, or as soon as
// it wakes when it had slept before the greeting came. Asking again for
// that long before sleeping takes it without the sleep and the wake-up, which
// on a virtual machine cost more than the rest of the exchange; a slower writer
// costs that much processor time once per read.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(150);

// Milliseconds left until the deadline, 0 once it has passed.
std::uint32_t MillisLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

WaitResult WaitFor(int fd, short events, std::uint32_t limitMillis, const Event *stop) {
  pollfd fds[2] = {{fd, events, 0},
                   {stop != nullptr ? static_cast<int>(stop->WaitHandle()) : -1, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, stop != nullptr ? 2 : 1, static_cast<int>(limitMillis));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (ready == 0) return WaitResult::TimedOut;
    // Bytes that came in together with the stop are still taken; only a wait
    // for more ends at once.
    if (fds[0].revents != 0) return WaitResult::Ready;
    if (stop != nullptr && (fds[1].revents & POLLIN) != 0) return WaitResult::Stopped;
    return WaitResult::Ready;
  }
}

class UnixPipeConnection final : public PipeConnection {
 public:
  UnixPipeConnection(UniqueFd socket, std::uint32_t pid, uid_t uid, UniqueFd pidfd)
      : socket_(std::move(socket)), pid_(pid), uid_(uid), pidfd_(std::move(pidfd)) {}

  bool ReadFromClientOnly() const override { return !foreignWriter_; }

  std::uint32_t ClientProcessId() const override { return pid_; }

  bool ClientImagePath(std::string &path) const override {
    if (pid_ == 0) return false;
    std::vector<char> buffer(4096);
    const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    if (!StillTheConnectedProcess()) return false;
    path.assign(buffer.data(), static_cast<size_t>(length));
    return true;
  }

  ClientImage CompareClientImage(const std::string &programPath) const override {
    if (pid_ == 0) return ClientImage::Unverified;
    const std::string process = "/proc/" + std::to_string(pid_);
    // The link leads to the image itself, whatever its name says (" (deleted)",
    // a path only the client's namespace has); its attributes are taken as
    // the kernel holds them, so a file system the client serves is never asked.
    struct statx seen {};
    if (::statx(AT_FDCWD, (process + "/exe").c_str(), AT_STATX_DONT_SYNC, STATX_INO, &seen) != 0) {
      return ClientImage::Unverified;
    }
    // In a user namespace of its own a process may name any program as its
    // image (PR_SET_MM_MAP), and in a mount namespace of its own put any file
    // under the registered name. A mount namespace belonging to the service's
    // user namespace was made by a privileged process (the service may well
    // run in one itself), never by the caller.
    if (!SameUserNamespace(process)) return ClientImage::Unverified;
    // Everything above was read from the process that connected only if it
    // still runs: while it does, its id names no other.
    if (!StillTheConnectedProcess()) return ClientImage::Unverified;
    struct stat registered {};
    if (::stat(programPath.c_str(), &registered) != 0 || !S_ISREG(registered.st_mode)) {
      return ClientImage::Other;
    }
    const bool same = makedev(seen.stx_dev_major, seen.stx_dev_minor) == registered.st_dev &&
                      seen.stx_ino == registered.st_ino;
    return same ? ClientImage::Registered : ClientImage::Other;
  }

  bool NothingReceived() const override {
    int queued = 0;
    return !received_ && ::ioctl(socket_.Get(), SIOCINQ, &queued) == 0 && queued == 0;
  }

  bool ReadExact(void *buffer, std::size_t count, std::uint32_t limitMillis,
                 const Event *stop) override {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMillis);
    const auto spinUntil = std::min(deadline, SteadyClock::now() + kSpinBeforeSleeping);
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ReceiveNoting(bytes + done, count - done);
      if (got > 0) {
        done += static_cast<std::size_t>(got);
        continue;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (SteadyClock::now() < spinUntil && (stop == nullptr || !stop->IsSet())) {
        // The client is often woken on this very processor and would wait
        // behind the spin; giving the processor up lets it write at once.
        ::sched_yield();
        continue;
      }
      const std::uint32_t left = MillisLeft(deadline);
      if (left == 0 || WaitFor(socket_.Get(), POLLIN, left, stop) != WaitResult::Ready) {
        return false;
      }
    }
    return true;
  }

  bool WriteExact(const void *buffer, std::size_t count, std::uint32_t limitMillis,
                  const Event *stop) override {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMillis);
    const auto *bytes = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t sent =
          ::send(socket_.Get(), bytes + done, count - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const std::uint32_t left = MillisLeft(deadline);
      if (left == 0 || WaitFor(socket_.Get(), POLLOUT, left, stop) != WaitResult::Ready) {
        return false;
      }
    }
    return true;
  }

  bool Flush(std::uint32_t limitMillis, const Event *stop) override {
    std::uint32_t waited = 0;
    std::uint32_t step = 1;
    for (;;) {
      // Bytes still charged to this end: written but not yet read by the client.
      int pending = 0;
      if (::ioctl(socket_.Get(), SIOCOUTQ, &pending) != 0) return false;
      if (pending == 0) return true;
      if (waited >= limitMillis) return false;
      const std::uint32_t slice = std::min(step, limitMillis - waited);
      switch (WaitFor(socket_.Get(), POLLRDHUP, slice, stop)) {
        case WaitResult::Ready:
          return true;  // the client closed; nothing more can be delivered
        case WaitResult::TimedOut:
          break;
        case WaitResult::Stopped:
        case WaitResult::Failed:
          return false;
      }
      waited += slice;
      step = std::min<std::uint32_t>(step * 2, 50);
    }
  }

  void Disconnect() override {
    if (!socket_) return;
    ::shutdown(socket_.Get(), SHUT_RDWR);
    socket_.Reset();
  }

 private:
  // One receive; the kernel ends it where the writer changes and hands over
  // the writer's credentials, which must name the connected process.
  ssize_t ReceiveNoting(char *bytes, std::size_t count) {
    iovec part{bytes, count};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket_.Get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got <= 0) return got;
    received_ = true;
    bool vouched = false;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
          header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred writer{};
        std::memcpy(&writer, CMSG_DATA(header), sizeof writer);
        vouched = pid_ != 0 && writer.pid > 0 && static_cast<std::uint32_t>(writer.pid) == pid_ &&
                  writer.uid == uid_;
      } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        // Handles passed along are not wanted; close them.
        const std::size_t handles = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < handles; ++i) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
          if (fd >= 0) ::close(fd);
        }
      }
    }
    if (!vouched || (message.msg_flags & MSG_CTRUNC) != 0) foreignWriter_ = true;
    return got;
  }

  bool StillTheConnectedProcess() const {
    return !pidfd_ || ::syscall(SYS_pidfd_send_signal, pidfd_.Get(), 0, nullptr, 0) == 0;
  }

  // The caller's user namespace, and the one its mount namespace belongs to,
  // are the service's. A namespace's link names it by its type and number, and
  // the number is unique while the namespace lives; the service's do while it
  // runs, the caller's while it still runs, which is checked after this.
  static bool SameUserNamespace(const std::string &process) {
    const OwnNamespaces &own = OwnNamespaces::Get();
    if (!own.known || NamespaceLink(process + "/ns/user") != own.user) return false;
    // A caller in the service's own mount namespace needs no look at its owner: it is the
    // one the service's has.
    if (NamespaceLink(process + "/ns/mnt") == own.mounts) return own.mountsOwnedByUser;
    UniqueFd mounts(::open((process + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd owner(mounts ? ::ioctl(mounts.Get(), NS_GET_USERNS) : -1);
    struct stat mountsOwner {};
    return owner && ::fstat(owner.Get(), &mountsOwner) == 0 && SameFile(mountsOwner, own.userFile);
  }

  // "user:[4026531837]" and the like; empty when it cannot be read.
  static std::string NamespaceLink(const std::string &path) {
    char text[64];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return {};
    return std::string(text, static_cast<std::size_t>(length));
  }

  // The service's own namespaces, read once: it enters no other while it runs.
  struct OwnNamespaces {
    bool known = false;
    std::string user;
    std::string mounts;
    struct stat userFile {};
    bool mountsOwnedByUser = false;

    static const OwnNamespaces &Get() {
      static const OwnNamespaces own = Read();
      return own;
    }

    static OwnNamespaces Read() {
      OwnNamespaces own;
      own.user = NamespaceLink("/proc/self/ns/user");
      own.mounts = NamespaceLink("/proc/self/ns/mnt");
      UniqueFd mounts(::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC));
      UniqueFd owner(mounts ? ::ioctl(mounts.Get(), NS_GET_USERNS) : -1);
      struct stat mountsOwner {};
      own.known = !own.user.empty() && !own.mounts.empty() && owner &&
                  ::stat("/proc/self/ns/user", &own.userFile) == 0 &&
                  ::fstat(owner.Get(), &mountsOwner) == 0;
      own.mountsOwnedByUser = own.known && SameFile(mountsOwner, own.userFile);
      return own;
    }
  };

  static bool SameFile(const struct stat &left, const struct stat &right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
  }

  UniqueFd socket_;
  std::uint32_t pid_;
  uid_t uid_;
  UniqueFd pidfd_;
  bool foreignWriter_ = false;
  bool received_ = false;
};

class UnixPipeListener final : public PipeListener {
 public:
  UnixPipeListener(UniqueFd socket, std::string path, ino_t inode)
      : socket_(std::move(socket)), path_(std::move(path)), inode_(inode) {}

  ~UnixPipeListener() override {
    // Remove the socket file only while it is still ours.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) ::unlink(path_.c_str());
  }

  AcceptResult Accept(const Event &stop, std::unique_ptr<PipeConnection> &connection,
                      ErrorCode &error) override {
    for (;;) {
      switch (WaitFor(socket_.Get(), POLLIN, static_cast<std::uint32_t>(-1) >> 1, &stop)) {
        case WaitResult::Stopped:
          return AcceptResult::Stopped;
        case WaitResult::Failed:
          error = LastErrorCode();
          return AcceptResult::Failed;
        case WaitResult::TimedOut:
          continue;
        case WaitResult::Ready:
          // A stopping server takes no new clients, however many are queued.
          if (stop.IsSet()) return AcceptResult::Stopped;
          break;
      }
      UniqueFd client(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
        error = LastErrorCode();
        return AcceptResult::Failed;
      }
      ucred credentials{};
      socklen_t length = sizeof credentials;
      std::uint32_t pid = 0;
      if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
          credentials.pid > 0) {
        pid = static_cast<std::uint32_t>(credentials.pid);
      }
      int pidfd = -1;
      length = sizeof pidfd;
      if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0) pidfd = -1;
      // Inherited from the listener, so even bytes written before this point
      // carry their writer; set again in case a system does not pass it on.
      const int on = 1;
      ::setsockopt(client.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
      connection = std::make_unique<UnixPipeConnection>(std::move(client), pid, credentials.uid,
                                                        UniqueFd(pidfd));
      return AcceptResult::Connected;
    }
  }

 private:
  UniqueFd socket_;
  std::string path_;
  ino_t inode_;
};

bool FolderIsSafe(const std::string &folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SomeoneListens(const sockaddr_un &address, socklen_t length) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  const int result = ::connect(probe.Get(), reinterpret_cast<const sockaddr *>(&address), length);
  return result == 0 || errno == EAGAIN;
}

}  // namespace

std::unique_ptr<PipeListener> CreatePipeListener(const std::string &path, ErrorCode &error,
                                                 int backlog) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!detail::MakeSocketAddress(path, address, length)) {
    error = ENAMETOOLONG;
    return nullptr;
  }
  const std::string folder = ParentDirectory(path);
  std::error_code folderError;
  if (!folder.empty() && GetPathKind(folder) == PathKind::Missing &&
      !EnsureFolderTree(folder, folderError)) {
    error = static_cast<ErrorCode>(folderError.value());
    return nullptr;
  }
  if (!folder.empty() && !FolderIsSafe(folder)) {
    error = EPERM;
    return nullptr;
  }
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = EEXIST;
      return nullptr;
    }
    if (SomeoneListens(address, length)) {
      error = EADDRINUSE;
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Every write then carries its writer's credentials from the first byte on.
  const int on = 1;
  if (!socket || ::setsockopt(socket.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(socket.Get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) {
    error = LastErrorCode();
    return nullptr;
  }
  struct stat created {};
  // Every local user may connect; the service decides whom it serves.
  if (::chmod(path.c_str(), 0666) != 0 || ::lstat(path.c_str(), &created) != 0 ||
      ::listen(socket.Get(), backlog) != 0) {
    error = LastErrorCode();
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::make_unique<UnixPipeListener>(std::move(socket), path, created.st_ino);
}

bool IsLastingPipeCreateError(ErrorCode error) {
  return error == EPERM || error == ENAMETOOLONG;
}

}  // namespace corvane::native
