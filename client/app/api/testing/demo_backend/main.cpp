// The demo control plane: serves the demo catalogue, accounts and issue reports on 127.0.0.1
// until it is stopped (SIGINT or SIGTERM), for scripts/run and the start-up measurement.
//
//   corvane_demo_backend [--port N]
//
// Prints the API base address on its first line of output.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/api/testing/fake_backend.h"

namespace {

using corvane::api::testing::FakeBackend;

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s [--port N]   (N from 1 to 65535; default: a free port)\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) return usage(argv[0]);
      port = static_cast<int>(value);
    } else {
      return usage(argv[0]);
    }
  }

  // Block the stop signals before the server's threads start, so only sigwait sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  try {
    FakeBackend backend(FakeBackend::Scheme::http, port);
    // Nothing of what callers send is kept, passwords least of all; nothing is logged.
    backend.setRecording(false);
    corvane::api::demo::serveDemo(backend);
    std::printf("%s\n", corvane::api::CorvaneApiConfig::addressText(backend.baseUrl()).c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "corvane_demo_backend: %s\n", error.what());
    return 1;
  }
  return 0;
}
