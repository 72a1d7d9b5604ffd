// The whole catalogue refresh of a 5,000-server access summary as the window lives it: the
// body arrives from a backend on 127.0.0.1, is decoded, mapped, stored and applied, and the
// server list is grouped from it. Prints the refresh's total time and the longest the event
// loop stood still during it, beside the SIMD parser's bare parse of the same body (the
// floor), each as the median and range over the runs.
//
//   corvane_catalog_refresh_benchmark [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/servers/server_location_groups.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The longest gap between the ticks of a 1 ms timer: how long the event loop was held.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return longest_;
  }

 private:
  void tick() {
    longest_ = std::max(longest_, millisecondsSince(last_));
    last_ = Clock::now();
  }

  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

struct Figures {
  std::vector<double> values;

  void add(double value) { values.push_back(value); }
  double median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char *name, const Figures &figures, const char *unit) {
  std::printf("%-34s median %8.2f %s   min %8.2f   max %8.2f\n", name, figures.median(), unit,
              figures.min(), figures.max());
}

int run(int runs) {
  api::testing::ServiceFixture fixture;
  const std::string body =
      api::testing::generatedSummary(api::testing::RegionForm::references).dump();
  fixture.backend.on("GET", "/api/v1/access/summary", api::testing::FakeResponse::json(200, body));
  fixture.makeStore()->saveGuestCredential(api::StoredCredential{"guest-1", std::nullopt});
  const std::shared_ptr<api::ControlPlaneService> service = fixture.makeService();
  const std::shared_ptr<CatalogSource> source = CatalogSource::over(service);

  testing::ControllerHarness harness(fixture.preferences);
  const std::shared_ptr<CatalogRefresh> refresh = CatalogRefresh::create(
      harness.page, CatalogRefreshEnvironment{.preferenceStore = fixture.preferences,
                                              .isCurrentRoute = {},
                                              .currentSource = [source] { return source; }});

  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  Figures total, longestBlock, floor, ratio;
  size_t listed = 0;
  StallMeter stalls;
  // The first run warms the connection, the parser and the allocator; it is not counted.
  for (int index = -1; index < runs; ++index) {
    Clock::time_point start = Clock::now();
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) {
      std::fprintf(stderr, "the generated summary is not JSON\n");
      return 1;
    }
    const double floorParse = millisecondsSince(start);

    stalls.start();
    start = Clock::now();
    api::testing::TaskProbe<std::optional<api::ControlPlaneCatalog>> probe(
        refresh->refreshBackendCatalog(
            source, CatalogRefreshOptions{.refreshApiConfig = false, .showCachedCatalog = false}));
    if (!probe.runFor(std::chrono::seconds(60)) || !probe.result()) {
      std::fprintf(stderr, "the refresh did not finish\n");
      return 1;
    }
    // What the server list draws from the applied servers.
    const Clock::time_point grouping = Clock::now();
    listed = groupServersByLocation(harness.page->selection().servers).size();
    const double groupingBlock = millisecondsSince(grouping);
    const double whole = millisecondsSince(start);
    const double longest = std::max(stalls.stop(), groupingBlock);
    if (index < 0) continue;
    total.add(whole);
    longestBlock.add(longest);
    floor.add(floorParse);
    ratio.add(whole / floorParse);
  }

  std::printf("Whole catalogue refresh: %zu bytes, %zu servers listed, %zu rows, %d runs\n",
              body.size(), harness.page->selection().servers.size(), listed, runs);
  print("floor: SIMD parse of the body", floor, "ms");
  print("whole refresh (goal <= 60 ms)", total, "ms");
  print("whole refresh / floor (goal <= 5)", ratio, "x ");
  print("longest event-loop block (<= 16)", longestBlock, "ms");
  return 0;
}

}  // namespace
}  // namespace corvane::home

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Flags meant for the other benchmarks ("--benchmark_repetitions=5") leave the default.
  const bool counted = argc > 1 && argv[1][0] != '-';
  const int runs = counted ? std::max(1, std::atoi(argv[1])) : 9;
  return corvane::home::run(runs);
}
