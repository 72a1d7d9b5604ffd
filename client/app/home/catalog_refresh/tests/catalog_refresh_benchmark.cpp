// The whole catalogue refresh of a 5,000-server access summary as the window lives it: the
// body arrives from a backend on 127.0.0.1, is decoded, mapped, stored and applied, and the
// face's server list model is rebuilt from it on every change the page announces. Prints,
// beside the SIMD parser's bare parse of the same body (the floor), each as the median and
// range over the runs: the time from the body in hand (when the service says the answer has
// arrived) to the catalogue applied, and on to the server list model; the same from the
// request; and the longest the event loop stood still, also by phase: before the catalogue
// is applied, the apply, and after. The request's first step, to the body in hand, is
// printed beside the same GET from the same backend over a plain socket.
//
//   corvane_catalog_refresh_benchmark [runs]

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/testing/plain_get.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The phases of a refresh as the event loop sees them: up to the catalogue being applied
// (the answer received and decoded), the block that applies it, and the server list models
// rebuilt after it.
enum Phase { beforeApply, applying, afterApply, phaseCount };

// The longest gap between the ticks of a 1 ms timer: how long the event loop was held; also
// the longest of each phase, split at the moment the catalogue is applied.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    byPhase_ = {};
    applied_.reset();
    last_ = Clock::now();
    timer_.start();
  }
  // The first time in this run the page holds the catalogue.
  void markApplied() {
    if (!applied_) applied_ = Clock::now();
  }
  double stop() {
    tick();
    timer_.stop();
    return longest_;
  }
  double longestIn(Phase phase) const { return byPhase_[phase]; }
  std::optional<Clock::time_point> appliedAt() const { return applied_; }

 private:
  void tick() {
    const Clock::time_point now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
    longest_ = std::max(longest_, gap);
    Phase phase = afterApply;
    if (!applied_ || now < *applied_) {
      phase = beforeApply;
    } else if (last_ <= *applied_) {
      phase = applying;
    }
    byPhase_[phase] = std::max(byPhase_[phase], gap);
    last_ = now;
  }

  QTimer timer_;
  Clock::time_point last_;
  std::optional<Clock::time_point> applied_;
  double longest_ = 0;
  std::array<double, phaseCount> byPhase_{};
};

// Runs the event loop until `done` holds, at most 60 s; false when it never did.
template <typename Done>
bool waitUntil(Done done) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  }
  return true;
}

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
  std::printf("%-38s median %8.2f %s   min %8.2f   max %8.2f\n", name, figures.median(), unit,
              figures.min(), figures.max());
}

int run(int runs) {
  api::testing::ServiceFixture fixture;
  const std::string body =
      api::testing::generatedSummary(api::testing::RegionForm::references).dump();
  fixture.backend.on("GET", "/api/v1/access/summary", api::testing::FakeResponse::json(200, body));
  fixture.makeStore()->saveGuestCredential(api::StoredCredential{"guest-1", std::nullopt});
  // The service's log tells when the body is in hand: the line it writes as the answer
  // arrives, before the body goes to the decode.
  std::optional<Clock::time_point> bodyInHand;
  fixture.logs.onLine = [&bodyInHand](const std::string &, const std::string &message) {
    if (message == "GET /access/summary completed.") bodyInHand = Clock::now();
  };
  const std::shared_ptr<api::ControlPlaneService> service = fixture.makeService();
  const std::shared_ptr<CatalogSource> source = CatalogSource::over(service);

  // The page as the application composes it: every announced change refreshes the face.
  testing::ControllerHarness harness(fixture.preferences);
  HomePageEnvironment environment;
  environment.preferenceStore = fixture.preferences;
  environment.clock = harness.clock;
  environment.platform = harness.platform;
  environment.log = harness.log;
  environment.secureStore = harness.secure;
  testing::giveRoles(environment, harness.neighbours);
  std::unique_ptr<HomePageFace> face;
  StallMeter stalls;
  // Set once the page is built: the catalogue counts as applied when the page lists more
  // than the harness's two servers.
  std::function<bool()> catalogueListed;
  environment.onChanged = [&face, &stalls, &catalogueListed] {
    if (catalogueListed && catalogueListed()) stalls.markApplied();
    if (face) face->refresh();
  };
  const std::shared_ptr<HomePageState> page = HomePageState::create(std::move(environment));
  catalogueListed = [&page] { return page->selection().servers.size() > 2; };
  HomePageTestSeam::of(*page).settings().bootstrapped = true;
  const std::shared_ptr<CatalogRefresh> refresh = CatalogRefresh::create(
      page, CatalogRefreshEnvironment{.preferenceStore = fixture.preferences,
                                      .isCurrentRoute = {},
                                      .currentSource = [source] { return source; }});
  HomeFaceEnvironment faceEnvironment;
  faceEnvironment.catalog = refresh;
  face = std::make_unique<HomePageFace>(page, std::move(faceEnvironment));

  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  Figures total, longestBlock, floor, ratio, receiveFloor, received;
  // From the body in hand: to the catalogue applied (the measure the goals are set for), and
  // on to the server list model.
  Figures toApplied, appliedRatio, toModel;
  // The receive floor on its own, before the refreshes: between them it would give the work
  // each refresh leaves behind time to finish, and the next one a quieter machine.
  api::testing::PlainGet plainGet(fixture.backend.port(), "/api/v1/access/summary");
  for (int index = -1; index < runs; ++index) {
    const Clock::time_point asked = Clock::now();
    if (plainGet.fetch() != body.size()) {
      std::fprintf(stderr, "the plain socket did not get the body\n");
      return 1;
    }
    if (index >= 0) receiveFloor.add(millisecondsSince(asked));
  }
  std::array<Figures, phaseCount> phaseBlocks;
  size_t listed = 0;
  // The first run warms the connection, the parser and the allocator; it is not counted.
  for (int index = -1; index < runs; ++index) {
    Clock::time_point start = Clock::now();
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) {
      std::fprintf(stderr, "the generated summary is not JSON\n");
      return 1;
    }
    const double floorParse = millisecondsSince(start);

    // Each run shows a new catalogue: the list starts from the two servers of the harness.
    HomePageTestSeam::of(*page).selection().servers = harness.page->selection().servers;
    HomePageTestSeam::of(*page).selection().catalogSummary =
        std::make_shared<const Json>(Json::object());
    face->refresh();
    waitUntil([&] { return face->locations()->count() == 2; });

    bodyInHand.reset();
    stalls.start();
    start = Clock::now();
    api::testing::TaskProbe<std::optional<api::ControlPlaneCatalog>> probe(
        refresh->refreshBackendCatalog(
            source, CatalogRefreshOptions{.refreshApiConfig = false, .showCachedCatalog = false}));
    if (!probe.runFor(std::chrono::seconds(60)) || probe.error()) {
      std::fprintf(stderr, "the refresh did not finish\n");
      return 1;
    }
    // Applied once the server list model shows the catalogue's locations.
    if (!waitUntil([&] { return face->locations()->count() > 2; })) {
      std::fprintf(stderr, "the server list was not updated\n");
      return 1;
    }
    const double whole = millisecondsSince(start);
    const double longest = stalls.stop();
    listed = static_cast<size_t>(face->locations()->count());
    if (!bodyInHand) {
      std::fprintf(stderr, "the service never said the answer arrived\n");
      return 1;
    }
    if (!stalls.appliedAt()) {
      std::fprintf(stderr, "the page never held the catalogue\n");
      return 1;
    }
    if (index < 0) continue;
    const auto between = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    received.add(between(start, *bodyInHand));
    toApplied.add(between(*bodyInHand, *stalls.appliedAt()));
    appliedRatio.add(between(*bodyInHand, *stalls.appliedAt()) / floorParse);
    toModel.add(whole - between(start, *bodyInHand));
    total.add(whole);
    longestBlock.add(longest);
    floor.add(floorParse);
    ratio.add(whole / floorParse);
    for (int phase = 0; phase < phaseCount; ++phase) {
      phaseBlocks[phase].add(stalls.longestIn(static_cast<Phase>(phase)));
    }
  }

  std::printf("Whole catalogue refresh: %zu bytes, %zu servers listed, %zu rows, %d runs\n",
              body.size(), page->selection().servers.size(), listed, runs);
  print("floor: SIMD parse of the body", floor, "ms");
  print("body -> catalogue applied (goal <= 60)", toApplied, "ms");
  print("body -> applied / floor (goal <= 5)", appliedRatio, "x ");
  print("body -> server list model", toModel, "ms");
  print("request -> server list model", total, "ms");
  print("request -> server list model / floor", ratio, "x ");
  print("longest event-loop block (<= 16)", longestBlock, "ms");
  std::printf(
      "longest block by phase (medians): receive and decode %.2f ms, apply %.2f ms, "
      "server list models %.2f ms\n",
      phaseBlocks[beforeApply].median(), phaseBlocks[applying].median(),
      phaseBlocks[afterApply].median());
  print("request -> body in hand", received, "ms");
  print("receive floor: plain socket GET", receiveFloor, "ms");
  return 0;
}

}  // namespace
}  // namespace corvane::home

int main(int argc, char **argv) {
  // The face reads the palette; no window is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Flags meant for the other benchmarks ("--benchmark_repetitions=5") leave the default.
  const bool counted = argc > 1 && argv[1][0] != '-';
  const int runs = counted ? std::max(1, std::atoi(argv[1])) : 9;
  return corvane::home::run(runs);
}
