// What an unregistered local program can do to the manager pipe, for the
// service's attack tests:
//   pipe_attacker write-fd <fd>       writes a ping on an inherited connection
//                                     and prints every byte of the reply
//   pipe_attacker flood <path> <n>    holds n connections open, never reads,
//                                     and dials again whenever the service
//                                     closes one; prints "flooding" once all
//                                     n are up, runs until killed
//   pipe_attacker ping <path>         a well-behaved client: waits for the
//                                     greeting (sending anyway after 300 ms,
//                                     as a client of the older exchange did),
//                                     pings, prints the reply's bytes
//   pipe_attacker idle                sleeps until killed, writing nothing
//   pipe_attacker write-then-exec <path> <program>
//                                     a child connects, writes a ping and
//                                     execs "<program> idle" with the
//                                     connection still open; this process
//                                     prints what the service sends on it
//   pipe_attacker greeted-then-exec <path> <program>
//                                     connects, takes the greeting and execs
//                                     "<program> write-fd <fd>" on the same
//                                     connection: the program greeted is not
//                                     the one that writes the request
//   pipe_attacker deleted-link <path> <registered>
//                                     deletes its own program file, puts a
//                                     link to the registered program in its
//                                     place named "<file> (deleted)", pings
//   pipe_attacker bind-exec <path> <registered>
//                                     in a user and mount namespace of its
//                                     own, mounts its own program over the
//                                     registered path and execs it to ping
//   pipe_attacker userns-exec <path> <registered>
//                                     in a user namespace of its own, execs
//                                     the registered program to ping: the
//                                     state a PR_SET_MM_MAP image swap leaves
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/manager_pipe/manager_frame.h"
#include "native/posix/unix_socket.h"

namespace {

int WriteOnInheritedConnection(int fd) {
  const auto ping =
      corvane::manager_pipe::ManagerFrameHeader{corvane::manager_pipe::kManagerFrameMagic,
                                                corvane::manager_pipe::kManagerFrameVersion, 1, 0}
          .Encode();
  if (::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ping.size())) {
    return 2;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return 0;
    std::fwrite(buffer, 1, static_cast<size_t>(got), stdout);
    std::fflush(stdout);
  }
}

int Dial(const sockaddr_un &address, socklen_t length) {
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) return fd;
    ::close(fd);
    ::usleep(1000);  // the queue is full for a moment: dial again
  }
}

int Flood(const std::string &path, int count) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!corvane::native::detail::MakeSocketAddress(path, address, length)) return 2;
  std::vector<pollfd> connections;
  for (int i = 0; i < count; ++i) {
    const int fd = Dial(address, length);
    if (fd < 0) return 3;
    connections.push_back({fd, POLLRDHUP, 0});
  }
  std::printf("flooding\n");
  std::fflush(stdout);
  for (;;) {
    if (::poll(connections.data(), connections.size(), -1) < 0) continue;
    for (auto &connection : connections) {
      if (connection.revents == 0) continue;
      // Closed by the service: the refusal stays unread, a new dial follows.
      ::close(connection.fd);
      connection.fd = Dial(address, length);
      if (connection.fd < 0) return 3;
      connection.revents = 0;
    }
  }
}

std::string PingBytes() {
  const auto ping =
      corvane::manager_pipe::ManagerFrameHeader{corvane::manager_pipe::kManagerFrameMagic,
                                                corvane::manager_pipe::kManagerFrameVersion, 1, 0}
          .Encode();
  return std::string(reinterpret_cast<const char *>(ping.data()), ping.size());
}

int Connect(const std::string &path) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!corvane::native::detail::MakeSocketAddress(path, address, length)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
    return -1;
  }
  return fd;
}

// Prints everything the service sends until it closes.
int PrintUntilClosed(int fd, std::string received = {}) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  std::fwrite(received.data(), 1, received.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int Ping(const std::string &path) {
  const int fd = Connect(path);
  if (fd < 0) return 3;
  std::string first;
  pollfd ready{fd, POLLIN, 0};
  while (first.size() < 16 && ::poll(&ready, 1, 300) == 1) {
    char buffer[16];
    const ssize_t got = ::recv(fd, buffer, 16 - first.size(), 0);
    if (got <= 0) break;
    first.append(buffer, static_cast<std::size_t>(got));
  }
  corvane::manager_pipe::ManagerFrameHeader::Bytes header{};
  std::copy_n(first.begin(), std::min(first.size(), header.size()), header.begin());
  const bool greeted =
      first.size() == 16 && corvane::manager_pipe::ManagerFrameHeader::Decode(header).IsGreeting();
  if (!first.empty() && !greeted) return PrintUntilClosed(fd, first);  // refused at once
  const std::string ping = PingBytes();
  if (::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ping.size())) {
    return PrintUntilClosed(fd);
  }
  return PrintUntilClosed(fd);
}

int WriteThenExec(const std::string &path, const std::string &program) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // kept across the exec
  int started[2];
  if (fd < 0 || ::pipe2(started, O_CLOEXEC) != 0) return 2;
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    sockaddr_un address{};
    socklen_t length = 0;
    corvane::native::detail::MakeSocketAddress(path, address, length);
    // The child connects, so the service checks the child.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) ::_exit(3);
    // The service may have refused and closed already; what it sent is still
    // there to print.
    const std::string ping = PingBytes();
    [[maybe_unused]] const ssize_t sent = ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
    if (::write(started[1], "x", 1) != 1) ::_exit(5);
    ::execl(program.c_str(), program.c_str(), "idle", nullptr);
    ::_exit(6);
  }
  ::close(started[1]);
  char byte = 0;
  const bool connected = ::read(started[0], &byte, 1) == 1;
  const int result = connected ? PrintUntilClosed(fd) : 3;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return result;
}

int GreetedThenExec(const std::string &path, const std::string &program) {
  const int fd = Connect(path);
  if (fd < 0) return 3;
  corvane::manager_pipe::ManagerFrameHeader::Bytes greeting{};
  std::size_t got = 0;
  while (got < greeting.size()) {
    const ssize_t part = ::recv(fd, greeting.data() + got, greeting.size() - got, 0);
    if (part <= 0) return 4;
    got += static_cast<std::size_t>(part);
  }
  if (!corvane::manager_pipe::ManagerFrameHeader::Decode(greeting).IsGreeting()) return 4;
  if (::fcntl(fd, F_SETFD, 0) != 0) return 2;
  const std::string handle = std::to_string(fd);
  ::execl(program.c_str(), program.c_str(), "write-fd", handle.c_str(), nullptr);
  return 6;
}

std::string OwnProgram() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

int DeletedLink(const std::string &path, const std::string &registered) {
  const std::string self = OwnProgram();
  if (self.empty() || ::unlink(self.c_str()) != 0) return 2;
  if (::symlink(registered.c_str(), (self + " (deleted)").c_str()) != 0) return 2;
  return Ping(path);
}

bool WriteProcFile(const char *file, const std::string &text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Root of a user namespace of its own, mapped to the user it was.
bool EnterOwnUserNamespace(int flags) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | flags) != 0) return false;
  return WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

int BindExec(const std::string &path, const std::string &registered) {
  const std::string self = OwnProgram();
  if (!EnterOwnUserNamespace(CLONE_NEWNS)) return 7;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(self.c_str(), registered.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return 8;
  }
  ::execl(registered.c_str(), registered.c_str(), "ping", path.c_str(), nullptr);
  return 9;
}

int UserNamespaceExec(const std::string &path, const std::string &registered) {
  if (!EnterOwnUserNamespace(0)) return 7;
  ::execl(registered.c_str(), registered.c_str(), "ping", path.c_str(), nullptr);
  return 9;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-fd" && argc == 3) return WriteOnInheritedConnection(std::atoi(argv[2]));
  if (mode == "flood" && argc == 4) return Flood(argv[2], std::atoi(argv[3]));
  if (mode == "ping" && argc == 3) return Ping(argv[2]);
  if (mode == "idle" && argc == 2) {
    for (;;) ::pause();
  }
  if (mode == "write-then-exec" && argc == 4) return WriteThenExec(argv[2], argv[3]);
  if (mode == "greeted-then-exec" && argc == 4) return GreetedThenExec(argv[2], argv[3]);
  if (mode == "deleted-link" && argc == 4) return DeletedLink(argv[2], argv[3]);
  if (mode == "bind-exec" && argc == 4) return BindExec(argv[2], argv[3]);
  if (mode == "userns-exec" && argc == 4) return UserNamespaceExec(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: pipe_attacker write-fd <fd> | flood <path> <count> | ping <path> | idle |\n"
               "       write-then-exec <path> <program> | greeted-then-exec <path> <program> |\n"
               "       deleted-link <path> <registered> |\n"
               "       bind-exec <path> <registered> | userns-exec <path> <registered>\n");
  return 1;
}
