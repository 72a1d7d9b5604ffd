// One exchange of a catalogue-sized answer (5.7 MB of JSON) with a backend on 127.0.0.1: from
// the request to the checked body in hand, beside the floor of the same GET from the same
// server over a plain blocking socket.
//
//   corvane_api_transport_benchmark [--benchmark_repetitions=9 ...]

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <string>

#include "client/app/api/corvane_api_transport.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/plain_get.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBodyBytes = 5'700'000;

// JSON text of about the catalogue's size, mostly ASCII as a catalogue is, with a city name of
// more than one byte per character here and there.
std::string catalogueSizedBody() {
  std::string body = R"({"data":{"servers":[)";
  for (int id = 0; body.size() < kBodyBytes; ++id) {
    if (id > 0) body += ',';
    const char *city = id % 10 == 0 ? "São Paulo" : "Frankfurt am Main";
    body += R"({"id":)" + std::to_string(id) + R"(,"slug":"srv-)" + std::to_string(id) +
            R"(","name":"Server )" + std::to_string(id) + R"(","region":{"city_name":")" + city +
            R"(","country_code":"br"},"protocols":[1,2,3]})";
  }
  return body + "]}}";
}

struct Backend {
  std::string body = catalogueSizedBody();
  testing::FakeBackend server;
  Backend() {
    server.setRecording(false);
    server.on("GET", "/api/v1/access/summary", testing::FakeResponse::json(200, body));
  }
};

Backend &backend() {
  static Backend shared;
  return shared;
}

void TransportReceive(benchmark::State &state) {
  Backend &server = backend();
  CorvaneApiTransport transport(
      CorvaneApiConfig::fromSettings(CorvaneApiConfig::addressText(server.server.baseUrl()), ""),
      CorvaneClientMetadata::fromPackageInfo({"CorvaneVPN", "", "2.4.1", "57"},
                                             {"10.0.19045", "x64", "en_US", "6.4.2", 4}));
  CorvaneTransportRequest request;
  request.path = "/access/summary";
  request.baseUri = server.server.baseUrl();
  for (auto _ : state) {
    const CorvaneApiResponse response = testing::runTask(transport.send(request), 10s);
    if (response.body.size() != server.body.size()) state.SkipWithError("the body differs");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(server.body.size()));
}
BENCHMARK(TransportReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same answer read over a plain socket, with no HTTP client around it.
void PlainSocketFloor(benchmark::State &state) {
  Backend &server = backend();
  testing::PlainGet get(server.server.port(), "/api/v1/access/summary");
  for (auto _ : state) {
    if (get.fetch() != server.body.size()) state.SkipWithError("the plain GET failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(server.body.size()));
}
BENCHMARK(PlainSocketFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane::api

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
