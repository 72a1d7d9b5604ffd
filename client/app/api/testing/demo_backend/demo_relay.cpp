#include "client/app/api/testing/demo_backend/demo_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace corvane::api::demo {
namespace {

bool addressOf(const std::string &text, int port, sockaddr_in &address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

bool sendAll(int fd, const char *data, ssize_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= sent;
  }
  return true;
}

// A joined pair idle this long is closed, before the control plane's own keep-alive limit
// (2 s): a connection made through a tunnel that has since gone would otherwise stall the
// next request the application sends on it.
constexpr int kIdleLimitMs = 1000;

// Copies both ways until one side closes or fails, or the pair is idle; then closes both.
void join(int client, sockaddr_in target) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server >= 0 &&
      ::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char block[65536];
    bool open = true;
    while (open && ::poll(ends, 2, kIdleLimitMs) > 0) {
      for (int side = 0; side < 2 && open; ++side) {
        if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::recv(ends[side].fd, block, sizeof block, 0);
        open = got > 0 && sendAll(ends[1 - side].fd, block, got);
      }
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace

bool runRelay(const std::string &listenAddress, int listenPort, const std::string &targetAddress,
              int targetPort, std::string &error) {
  sockaddr_in listen{};
  sockaddr_in target{};
  if (!addressOf(listenAddress, listenPort, listen) ||
      !addressOf(targetAddress, targetPort, target)) {
    error = "the relay's addresses are not IPv4 addresses";
    return false;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr *>(&listen), sizeof listen) != 0 ||
      ::listen(listener, 64) != 0) {
    error = std::string("the relay cannot listen: ") + std::strerror(errno);
    return false;
  }
  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      error = std::string("the relay stopped accepting: ") + std::strerror(errno);
      return false;
    }
    std::thread(join, client, target).detach();
  }
}

}  // namespace corvane::api::demo
