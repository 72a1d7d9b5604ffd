// Decodes and maps a large generated access summary (500 regions, 5,000 servers). The
// refresh does both on a worker, but the catalogue is only as fresh as they are quick: the
// decoders are measured beside the SIMD parser's bare parse of the same text, the floor.
// The whole decode (body bytes to catalogue and the text to store) runs on threads of its
// own, so it is timed by the wall clock; run with --benchmark_repetitions for the spread.

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/app/api/control_plane/access_summary_decoding.h"
#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/control_plane/catalog/summary_records.h"
#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {
namespace {

using testing::generatedSummary;
using testing::RegionForm;

void MapRegionsWithServerReferences(benchmark::State &state) {
  // The service keeps the decoded answer in a shared document; the catalogue
  // points into it.
  const auto summary = std::make_shared<const Json>(generatedSummary(RegionForm::references));
  size_t profiles = 0;
  for (auto _ : state) {
    ControlPlaneCatalog catalog = ControlPlaneCatalog::fromSummary(summary);
    profiles = catalog.profiles.size();
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(MapRegionsWithServerReferences)->Unit(benchmark::kMillisecond);

void MapRegionsMatchedByRegionId(benchmark::State &state) {
  const auto summary = std::make_shared<const Json>(generatedSummary(RegionForm::regionIds));
  size_t profiles = 0;
  for (auto _ : state) {
    ControlPlaneCatalog catalog = ControlPlaneCatalog::fromSummary(summary);
    profiles = catalog.profiles.size();
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(MapRegionsMatchedByRegionId)->Unit(benchmark::kMillisecond);

void MapServersOnly(benchmark::State &state) {
  Json summary = generatedSummary(RegionForm::regionIds);
  summary["data"].erase("regions");
  size_t profiles = 0;
  for (auto _ : state) {
    std::vector<domain::VpnProfile> result = profilesFromSummary(summary);
    profiles = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(MapServersOnly)->Unit(benchmark::kMillisecond);

const std::string &generatedText() {
  static const std::string text = generatedSummary(RegionForm::references).dump();
  return text;
}

double lowest(const std::vector<double> &values) {
  return *std::min_element(values.begin(), values.end());
}

double highest(const std::vector<double> &values) {
  return *std::max_element(values.begin(), values.end());
}

// The spread of repeated runs, beside the mean and median the library gives.
benchmark::internal::Benchmark *withSpread(benchmark::internal::Benchmark *benchmark) {
  return benchmark->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);
}

// Body bytes to the catalogue and the payload's text to store, as the refresh's worker does.
void WholeDecode(benchmark::State &state) {
  // Made before the clock runs.
  generatedText();
  size_t profiles = 0;
  for (auto _ : state) {
    DecodedAccessSummary decoded = decodeAccessSummary(generatedText());
    profiles = decoded.catalog.profiles.size();
    benchmark::DoNotOptimize(decoded);
    // The refresh frees it off its threads later.
    state.PauseTiming();
    decoded = {};
    state.ResumeTiming();
  }
  state.counters["profiles"] = static_cast<double>(profiles);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * generatedText().size()));
}
BENCHMARK(WholeDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](auto *b) {
  withSpread(b);
});

// The same as the refresh did it before: the ordered document, the mapping over it, a second
// parse for the payload's text and the text escaped through a JSON value.
void WholeDecodeAsBefore(benchmark::State &state) {
  size_t profiles = 0;
  for (auto _ : state) {
    auto answer = std::make_shared<const Json>(*decodeJson(generatedText()));
    ControlPlaneCatalog catalog = ControlPlaneCatalog::fromSummary(answer);
    const std::string payload(*payloadText(generatedText()));
    std::string written = storage::jsonText(Json(payload));
    profiles = catalog.profiles.size();
    benchmark::DoNotOptimize(catalog);
    benchmark::DoNotOptimize(written);
    state.PauseTiming();
    catalog = {};
    answer = nullptr;
    state.ResumeTiming();
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(WholeDecodeAsBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](auto *b) {
  withSpread(b);
});

// The first decode of a process, which may find no threads started and no memory touched
// yet: each iteration runs this program once more for one decode and reads its time back.
// The child is told apart by the file it writes its time to.
void FirstDecodeInProcess(benchmark::State &state) {
  if (const char *figure = std::getenv("CORVANE_FIRST_DECODE_FIGURE")) {
    generatedText();
    const auto start = std::chrono::steady_clock::now();
    DecodedAccessSummary decoded = decodeAccessSummary(generatedText());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::ofstream(figure) << took.count();
    for (auto _ : state) state.SetIterationTime(took.count());
    return;
  }
  const std::string figure = "/tmp/corvane_first_decode_" + std::to_string(::getpid());
  // The shell's own /proc/self/exe would be the shell.
  std::string program(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
  program.resize(length > 0 ? static_cast<size_t>(length) : 0);
  const std::string command = "CORVANE_FIRST_DECODE_FIGURE=" + figure + " '" + program +
                              "' --benchmark_filter='^FirstDecodeInProcess' "
                              "--benchmark_repetitions=1 >/dev/null";
  for (auto _ : state) {
    double seconds = 0;
    if (std::system(command.c_str()) != 0 || !(std::ifstream(figure) >> seconds)) {
      state.SkipWithError("the child decode failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(figure.c_str());
}
BENCHMARK(FirstDecodeInProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply([](auto *b) { withSpread(b); });

// The stored copy at start-up: its text to the stale catalogue.
void StoredCatalogAtStart(benchmark::State &state) {
  const std::optional<std::string> stored(std::string(*payloadText(generatedText())));
  size_t profiles = 0;
  for (auto _ : state) {
    StoredCatalog loaded = loadStoredCatalog(stored, std::nullopt);
    profiles = loaded.catalog ? loaded.catalog->profiles.size() : 0;
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();
    loaded = {};
    state.ResumeTiming();
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(StoredCatalogAtStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](auto *b) {
  withSpread(b);
});

// The mapping alone, from the parsed text, on one thread and on eight.
void MapParsedSummary(benchmark::State &state) {
  const simdjson::padded_string padded(generatedText());
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(padded).get(root)) state.SkipWithError("not JSON");
  WorkerGroup workers(static_cast<size_t>(state.range(0)));
  size_t profiles = 0;
  for (auto _ : state) {
    std::vector<domain::VpnProfile> result =
        profilesFromParsedSummary(root, 1, workers, state.range(0) == 0 ? 64 : 8);
    profiles = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["profiles"] = static_cast<double>(profiles);
}
BENCHMARK(MapParsedSummary)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// Escaping the 5.7 MB payload for the preference file.
void PrepareStoredText(benchmark::State &state) {
  const std::string payload(*payloadText(generatedText()));
  for (auto _ : state) {
    storage::PreferenceStore::PreparedText prepared =
        storage::PreferenceStore::prepareText(payload);
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(PrepareStoredText)->Unit(benchmark::kMillisecond);

void ParseFloor(benchmark::State &state) {
  const simdjson::padded_string padded(generatedText());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("not JSON");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * generatedText().size()));
}
BENCHMARK(ParseFloor)->Unit(benchmark::kMillisecond)->Apply([](auto *b) { withSpread(b); });

void DecodeOrderedDocument(benchmark::State &state) {
  for (auto _ : state) {
    std::optional<Json> document = decodeJson(generatedText());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * generatedText().size()));
}
BENCHMARK(DecodeOrderedDocument)->Unit(benchmark::kMillisecond);

void DecodeWithThePlainDecoder(benchmark::State &state) {
  for (auto _ : state) {
    Json document = Json::parse(generatedText());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * generatedText().size()));
}
BENCHMARK(DecodeWithThePlainDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::api
