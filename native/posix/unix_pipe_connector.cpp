#include "native/pipe_client.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "native/posix/unique_fd.h"
#include "native/posix/unix_socket.h"

namespace corvane::native {

const ErrorCode kPipeTimeoutError = ETIMEDOUT;

namespace {

// The service's greeting and most replies follow within this long, the first
// greeting of a process included (its check is slower then). Asking again
// until then before sleeping spares the sleep and the wake-up, which on a
// virtual machine cost more than the service's work; a longer answer costs
// that much processor time once per read.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(250);

class UnixPipeClientConnection final : public PipeClientConnection {
 public:
  explicit UnixPipeClientConnection(UniqueFd socket) : socket_(std::move(socket)) {}

  void LimitTransfers(std::uint32_t limitMillis) override {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
  }

  bool WriteAll(const void *buffer, std::size_t count, ErrorCode &error) override {
    const auto *bytes = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t sent = ::send(socket_.Get(), bytes + done, count - done, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && IsWouldBlock()) {
        if (!WaitUntilReady(POLLOUT, error)) return false;
        continue;
      }
      if (sent <= 0) {
        error = sent < 0 ? LastErrorCode() : EPIPE;
        return false;
      }
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

  bool ReadExact(void *buffer, std::size_t count, ErrorCode &error) override {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    const auto spinUntil =
        deadline_ ? std::min(*deadline_, std::chrono::steady_clock::now() + kSpinBeforeSleeping)
                  : std::chrono::steady_clock::time_point{};
    while (done < count) {
      const ssize_t got = ::recv(socket_.Get(), bytes + done, count - done, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && IsWouldBlock() && std::chrono::steady_clock::now() < spinUntil) {
        // The service's thread is often woken on this very processor: spinning
        // without giving it up would hold back the answer it waits for.
        ::sched_yield();
        continue;
      }
      if (got < 0 && IsWouldBlock()) {
        if (!WaitUntilReady(POLLIN, error)) return false;
        continue;
      }
      if (got <= 0) {
        error = got < 0 ? LastErrorCode() : EPIPE;
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  // The socket stays non-blocking as connected: transfers never block inside
  // the call, and the waits happen in WaitUntilReady, where a limit is kept.
  static bool IsWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

  bool WaitUntilReady(short events, ErrorCode &error) {
    if (!deadline_) return WaitWithoutLimit(events, error);
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        error = kPipeTimeoutError;
        return false;
      }
      pollfd fd{socket_.Get(), events, 0};
      const int ready =
          ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) {
        error = LastErrorCode();
        return false;
      }
    }
  }

  bool WaitWithoutLimit(short events, ErrorCode &error) {
    for (;;) {
      pollfd fd{socket_.Get(), events, 0};
      const int ready = ::poll(&fd, 1, -1);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) {
        error = LastErrorCode();
        return false;
      }
    }
  }

  UniqueFd socket_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace

PipeOpenResult SystemPipeConnector::Open(const std::string &path,
                                         std::unique_ptr<PipeClientConnection> &connection,
                                         ErrorCode &error) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!detail::MakeSocketAddress(path, address, length)) {
    error = ENAMETOOLONG;
    return PipeOpenResult::Failed;
  }
  // Non-blocking connect: a full backlog answers EAGAIN instead of waiting.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) {
    error = LastErrorCode();
    return PipeOpenResult::Failed;
  }
  int result;
  do {
    result = ::connect(socket.Get(), reinterpret_cast<const sockaddr *>(&address), length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error = LastErrorCode();
    switch (errno) {
      case ENOENT:
      case ECONNREFUSED:
      case ENOTDIR:
        return PipeOpenResult::NotFound;
      case EAGAIN:
        return PipeOpenResult::Busy;
      default:
        return PipeOpenResult::Failed;
    }
  }
  connection = std::make_unique<UnixPipeClientConnection>(std::move(socket));
  return PipeOpenResult::Opened;
}

}  // namespace corvane::native
