// The demo control plane: serves the demo catalogue, accounts and issue reports on 127.0.0.1
// until it is stopped (SIGINT or SIGTERM), for scripts/run and the start-up measurement.
//
//   corvane_demo_backend [--port N] [--listen ADDRESS --network FOLDER]
//   corvane_demo_backend --relay ADDRESS:PORT TARGET:PORT
//
// With --network (inside the demo internet scripts/demo-internet builds) it listens on that
// address and issues real profiles for the servers the folder describes (DemoNetworkConfig).
// Prints the API base address on its first line of output. With --relay it is the device's
// relay to the control plane instead (runRelay).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/testing/demo_backend/demo_relay.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/api/testing/fake_backend.h"

namespace {

using corvane::api::testing::FakeBackend;

int usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s [--port N] [--listen ADDRESS --network FOLDER]\n"
               "       %s --relay ADDRESS:PORT TARGET:PORT\n"
               "  N from 1 to 65535 (default: a free port); ADDRESS a local IPv4 address\n",
               program, program);
  return 2;
}

}  // namespace

// "ADDRESS:PORT".
static bool splitEndpoint(const std::string &text, std::string &address, int &port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  address = text.substr(0, colon);
  char *end = nullptr;
  const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (end == text.c_str() + colon + 1 || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--relay") == 0) {
    std::string listen, target, error;
    int listenPort = 0, targetPort = 0;
    if (!splitEndpoint(argv[2], listen, listenPort) || !splitEndpoint(argv[3], target, targetPort))
      return usage(argv[0]);
    corvane::api::demo::runRelay(listen, listenPort, target, targetPort, error);
    std::fprintf(stderr, "corvane_demo_backend: %s\n", error.c_str());
    return 1;
  }
  int port = 0;
  std::string listen = "127.0.0.1";
  std::string network;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) return usage(argv[0]);
      port = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      listen = argv[++i];
    } else if (std::strcmp(argv[i], "--network") == 0 && i + 1 < argc) {
      network = argv[++i];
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

  if (network.empty() != (listen == "127.0.0.1")) return usage(argv[0]);

  try {
    FakeBackend backend(FakeBackend::Scheme::http, port, listen);
    // Nothing of what callers send is kept, passwords least of all; nothing is logged.
    backend.setRecording(false);
    corvane::api::demo::serveDemo(backend);
    const std::string base = corvane::api::CorvaneApiConfig::addressText(backend.baseUrl());
    if (!network.empty()) {
      std::string error;
      auto config = corvane::api::demo::DemoNetworkConfig::load(network, error);
      if (!config) throw std::runtime_error(error);
      corvane::api::demo::serveDemoNetwork(backend,
                                           std::make_shared<corvane::api::demo::DemoNetwork>(
                                               std::move(*config), corvane::api::demo::runProgram));
    }
    std::printf("%s\n", base.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "corvane_demo_backend: %s\n", error.what());
    return 1;
  }
  return 0;
}
