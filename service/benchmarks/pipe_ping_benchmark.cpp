// Sequential ping round trips against the real service: each request opens
// its own connection, as the protocol has it.
#include <benchmark/benchmark.h>

#include "native/clock.h"
#include "native/pipe_client.h"
#include "plugin/pipe_client/tunnel_service_client.h"
#include "service/testing/service_process.h"

namespace {

void BM_PingRoundTrip(benchmark::State &state) {
  corvane::service::testing::ServiceProcess service;
  if (!service.Start()) {
    state.SkipWithError("the service did not start");
    return;
  }
  corvane::native::SystemPipeConnector connector;
  corvane::plugin::TunnelServiceClient client(connector, corvane::native::DefaultClock(),
                                              service.PipePath());
  std::string error;
  for (auto _ : state) {
    if (!client.PingTunnelService(error, corvane::plugin::kStatusOpenDeadlineMillis)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
