// Decodes and maps a large generated access summary (500 regions, 5,000 servers). The
// refresh does both on a worker, but the catalogue is only as fresh as they are quick: the
// decoders are measured beside the SIMD parser's bare parse of the same text, the floor.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <memory>
#include <string>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/control_plane/catalog/tests/generated_summary.h"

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
BENCHMARK(ParseFloor)->Unit(benchmark::kMillisecond);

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
