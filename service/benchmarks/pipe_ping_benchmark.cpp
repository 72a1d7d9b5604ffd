// Sequential ping round trips against the real service: each request opens
// its own connection, as the protocol has it. Beside it, the floor: the same
// frame echoed over a Unix socket by a server that starts a thread for each
// connection, connect per request, in the same run. Repetitions of the two
// are interleaved so that a change in the machine's load falls on both; the
// last line gives the ping's medians against the floor's and the goal.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

constexpr double kGoalRatio = 1.5;

// Shows what the console shows and keeps each benchmark's times: the median
// of its repetitions when there are several, else each run's.
class RecordingReporter final : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        runs_[name].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Microseconds; 0 when the benchmark did not run.
  double Median(const std::string &name) const {
    if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
    const auto found = runs_.find(name);
    if (found == runs_.end() || found->second.empty()) return 0;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> runs_;
};

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> arguments(argv, argv + argc);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  const bool chosen = std::any_of(arguments.begin(), arguments.end(), [](const char *argument) {
    return std::strncmp(argument, "--benchmark_enable_random_interleaving",
                        std::strlen("--benchmark_enable_random_interleaving")) == 0;
  });
  if (!chosen) arguments.push_back(interleaving.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double ping = reporter.Median("BM_PingRoundTrip");
  const double echo = reporter.Median("BM_EchoFloor");
  if (ping <= 0 || echo <= 0) return 0;  // filtered out or failed: nothing to hold together
  const double ratio = ping / echo;
  std::printf(
      "ping round trip %.1f us beside the echo floor %.1f us: %.2fx; goal at most %.1fx: %s "
      "(load %s)\n",
      ping, echo, ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "not met",
      LoadAverage().c_str());
  return 0;
}
