// Sequential ping round trips against the real service: each request opens
// its own connection, as the protocol has it. Beside it, the floor: the same
// frame echoed over a Unix socket by a server that starts a thread for each
// connection, connect per request, in the same run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "native/clock.h"
#include "native/pipe_client.h"
#include "native/temporary_folder.h"
#include "plugin/pipe_client/tunnel_service_client.h"
#include "service/client_authorization.h"
#include "service/testing/service_process.h"

namespace {

// One service for every run of the benchmark.
corvane::service::testing::ServiceProcess *SettledService() {
  static corvane::service::testing::ServiceProcess service;
  static const bool started = service.Start();
  return started ? &service : nullptr;
}

void BM_PingRoundTrip(benchmark::State &state) {
  corvane::service::testing::ServiceProcess *service = SettledService();
  if (service == nullptr) {
    state.SkipWithError("the service did not start");
    return;
  }
  corvane::native::SystemPipeConnector connector;
  corvane::plugin::TunnelServiceClient client(connector, corvane::native::DefaultClock(),
                                              service->PipePath());
  std::string error;
  for (auto _ : state) {
    if (!client.PingTunnelService(error, corvane::plugin::kStatusOpenDeadlineMillis)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

constexpr std::size_t kFrameBytes = 16;

bool ReadAll(int fd, char *bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, bytes + done, count - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const char *bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t sent = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// Accepts until stopped; each connection gets a thread of its own that reads
// one frame, writes it back and closes.
class EchoServer {
 public:
  EchoServer() : path_(folder_.Path() + "/echo") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      return;
    }
    accepting_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 || stopping_) {
          if (client >= 0) ::close(client);
          return;
        }
        std::thread([client] {
          std::array<char, kFrameBytes> frame{};
          if (ReadAll(client, frame.data(), frame.size())) {
            WriteAll(client, frame.data(), frame.size());
          }
          ::close(client);
        }).detach();
      }
    });
  }

  ~EchoServer() {
    stopping_ = true;
    // One more connection wakes the accepting thread, which then sees the stop.
    if (accepting_.joinable()) {
      const int wake = Connect();
      accepting_.join();
      if (wake >= 0) ::close(wake);
    }
    if (listener_ >= 0) ::close(listener_);
  }

  bool Serving() const { return accepting_.joinable(); }

  // One request on a connection of its own.
  bool RoundTrip() const {
    const int fd = Connect();
    if (fd < 0) return false;
    std::array<char, kFrameBytes> frame{};
    const bool done =
        WriteAll(fd, frame.data(), frame.size()) && ReadAll(fd, frame.data(), frame.size());
    ::close(fd);
    return done;
  }

 private:
  // A connected socket, or -1.
  int Connect() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  corvane::native::TemporaryFolder folder_;
  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accepting_;
};

void BM_EchoFloor(benchmark::State &state) {
  EchoServer server;
  if (!server.Serving()) {
    state.SkipWithError("the echo server did not start");
    return;
  }
  for (auto _ : state) {
    if (!server.RoundTrip()) {
      state.SkipWithError("the echo round trip failed");
      break;
    }
  }
}

BENCHMARK(BM_EchoFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
