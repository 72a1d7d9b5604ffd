// What an unregistered local program can do to the manager pipe, for the
// service's attack tests:
//   pipe_attacker write-fd <fd>       writes a ping on an inherited connection
//                                     and prints every byte of the reply
//   pipe_attacker flood <path> <n>    holds n connections open, never reads,
//                                     and dials again whenever the service
//                                     closes one; prints "flooding" once all
//                                     n are up, runs until killed
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-fd" && argc == 3) return WriteOnInheritedConnection(std::atoi(argv[2]));
  if (mode == "flood" && argc == 4) return Flood(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: pipe_attacker write-fd <fd> | flood <path> <count>\n");
  return 1;
}
