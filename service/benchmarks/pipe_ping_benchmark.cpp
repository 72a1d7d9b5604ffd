// Sequential ping round trips against the real service: each request opens
// its own connection, as the protocol has it. Beside it, the floor: the same
// frame echoed over a Unix socket by a server that starts a thread for each
// connection, connect per request, in the same run. Both are also timed as
// the one exchange of a freshly started process. Repetitions are interleaved
// so that a change in the machine's load falls on all; the last lines give
// the ping's medians against the floor's and the goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A socket connected to the echo server at path, or -1.
int ConnectTo(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One frame echoed on a connection of its own.
bool EchoRoundTrip(const std::string &path) {
  const int fd = ConnectTo(path);
  if (fd < 0) return false;
  std::array<char, kFrameBytes> frame{};
  const bool done =
      WriteAll(fd, frame.data(), frame.size()) && ReadAll(fd, frame.data(), frame.size());
  ::close(fd);
  return done;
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

  bool RoundTrip() const { return EchoRoundTrip(path_); }

  const std::string &Path() const { return path_; }

 private:
  // A connected socket, or -1.
  int Connect() const { return ConnectTo(path_); }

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

// What a user meets first: the one exchange of a process just started, code
// and data not yet in its caches, timed inside that process.
constexpr char kFirstPing[] = "--first-ping";
constexpr char kFirstEcho[] = "--first-echo";

// Runs in the fresh process: one exchange, its microseconds on standard output.
int TimeOneExchange(const std::string &mode, const std::string &path) {
  const auto start = std::chrono::steady_clock::now();
  bool done = false;
  if (mode == kFirstPing) {
    corvane::native::SystemPipeConnector connector;
    corvane::plugin::TunnelServiceClient client(connector, corvane::native::DefaultClock(), path);
    std::string error;
    done = client.PingTunnelService(error, corvane::plugin::kStatusOpenDeadlineMillis);
  } else {
    done = EchoRoundTrip(path);
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  if (!done) return 1;
  std::printf("%.3f\n", spent.count());
  return 0;
}

// Starts this program afresh for one exchange; its time in microseconds, or
// a negative figure when it failed.
double TimeInFreshProcess(const char *mode, const std::string &path) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::string self = "/proc/self/exe";
  std::string modeWord = mode;
  std::string pathWord = path;
  char *words[] = {self.data(), modeWord.data(), pathWord.data(), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, words, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string text;
  char buffer[64];
  for (ssize_t got; spawned == 0 && (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || text.empty()) {
    return -1;
  }
  return std::strtod(text.c_str(), nullptr);
}

void TimeFreshProcesses(benchmark::State &state, const char *mode, const std::string &path) {
  for (auto _ : state) {
    const double micros = TimeInFreshProcess(mode, path);
    if (micros < 0) {
      state.SkipWithError("the exchange in a fresh process failed");
      break;
    }
    state.SetIterationTime(micros / 1e6);
  }
}

void BM_FirstPingOfAFreshProcess(benchmark::State &state) {
  corvane::service::testing::ServiceProcess *service = SettledService();
  if (service == nullptr) {
    state.SkipWithError("the service did not start");
    return;
  }
  TimeFreshProcesses(state, kFirstPing, service->PipePath());
}

void BM_FirstEchoOfAFreshProcess(benchmark::State &state) {
  EchoServer server;
  if (!server.Serving()) {
    state.SkipWithError("the echo server did not start");
    return;
  }
  TimeFreshProcesses(state, kFirstEcho, server.Path());
}

BENCHMARK(BM_EchoFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstEchoOfAFreshProcess)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_FirstPingOfAFreshProcess)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(30);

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
  if (argc == 3 &&
      (std::strcmp(argv[1], kFirstPing) == 0 || std::strcmp(argv[1], kFirstEcho) == 0)) {
    return TimeOneExchange(argv[1], argv[2]);
  }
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

  const auto holdAgainstFloor = [&](const char *what, const char *pingName, const char *echoName) {
    const double ping = reporter.Median(pingName);
    const double echo = reporter.Median(echoName);
    if (ping <= 0 || echo <= 0) return;  // filtered out or failed: nothing to hold together
    const double ratio = ping / echo;
    std::printf(
        "%s %.1f us beside the echo floor %.1f us: %.2fx; goal at most %.1fx: %s (load %s)\n", what,
        ping, echo, ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "not met",
        LoadAverage().c_str());
  };
  holdAgainstFloor("first ping of a fresh process", "BM_FirstPingOfAFreshProcess",
                   "BM_FirstEchoOfAFreshProcess");
  holdAgainstFloor("ping round trip", "BM_PingRoundTrip", "BM_EchoFloor");
  return 0;
}
