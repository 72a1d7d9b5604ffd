// The face's own share of a catalogue refresh over 5,500 servers: the page's new server list
// reaching the server list model, a search over it, and a page change that leaves the servers
// as they were. Each reports the longest the event loop stood still ("longest_block_ms")
// besides its time; the floor is copying the list once, what taking it used to cost on the
// event loop alone.
//
//   corvane_home_face_benchmark [--benchmark_repetitions=5]

#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/face/face_values.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const std::vector<VpnServer> &catalogueServers() {
  static const std::vector<VpnServer> servers = CatalogRefresh::mergeServers(
      api::ControlPlaneCatalog::fromSummary(
          api::testing::generatedSummary(api::testing::RegionForm::references))
          .profiles);
  return servers;
}

// The same servers with every latency measured: a list that differs in every row.
const std::vector<VpnServer> &measuredServers() {
  static const std::vector<VpnServer> servers = [] {
    std::vector<VpnServer> measured = catalogueServers();
    for (VpnServer &server : measured) {
      server = server.copyWith(ServerHealthStatus::online, 20 + server.profile.id.size());
    }
    return measured;
  }();
  return servers;
}

// The longest gap between the ticks of a 1 ms timer while `done` does not hold.
template <typename Done>
double longestBlockUntil(Done done) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(1);
  Clock::time_point last = Clock::now();
  double longest = 0;
  auto tick = [&] {
    longest = std::max(longest, millisecondsSince(last));
    last = Clock::now();
  };
  QObject::connect(&timer, &QTimer::timeout, tick);
  timer.start();
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  tick();
  return longest;
}

struct FaceOverCatalogue {
  testing::ControllerHarness harness;
  HomePageFace face{harness.page, HomeFaceEnvironment{}};
  int resets = 0;

  FaceOverCatalogue() {
    QObject::connect(face.locations(), &QAbstractItemModel::modelReset, [this] { ++resets; });
    harness.seam().selection().recentConnections = {
        *RecentConnection::create(10101, std::nullopt, 1, std::nullopt, "Server 10101", "WG"),
        *RecentConnection::create(std::nullopt, "de-2-3", 1, std::nullopt, "de-2-3", "WG"),
        *RecentConnection::create(999999, std::nullopt, 1, std::nullopt, "Gone", "WG")};
    show(catalogueServers());
  }

  // Gives the page `servers` and runs the event loop until the model shows them.
  double show(const std::vector<VpnServer> &servers) {
    harness.seam().selection().servers = servers;
    const int before = resets;
    face.refresh();
    return longestBlockUntil([&] { return resets != before; });
  }
};

// Times the page taking each list `next` makes (made outside the timing: the page's copy of
// the list is the catalogue's to make, not the face's) until the model shows it.
template <typename Next>
void timeListsReachingTheModel(benchmark::State &state, Next next) {
  FaceOverCatalogue fixture;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<VpnServer> servers = next(fixture);
    const int before = fixture.resets;
    state.ResumeTiming();
    fixture.harness.seam().selection().servers = std::move(servers);
    fixture.face.refresh();
    longest = std::max(longest, longestBlockUntil([&] { return fixture.resets != before; }));
  }
  state.counters["longest_block_ms"] = longest;
}

// Every server new: the catalogue and the same one measured, in turn.
void NewServerListReachesTheModel(benchmark::State &state) {
  bool measured = false;
  timeListsReachingTheModel(state, [&](FaceOverCatalogue &) {
    measured = !measured;
    return measured ? measuredServers() : catalogueServers();
  });
}
BENCHMARK(NewServerListReachesTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// One server measured: the list a latency result gives the page.
void LatencyResultReachesTheModel(benchmark::State &state) {
  int latency = 20;
  timeListsReachingTheModel(state, [&](FaceOverCatalogue &fixture) {
    std::vector<VpnServer> next = fixture.harness.page->selection().servers;
    VpnServer &middle = next[next.size() / 2];
    middle = middle.copyWith(ServerHealthStatus::online, ++latency);
    return next;
  });
}
BENCHMARK(LatencyResultReachesTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();

void SearchOverTheCatalogue(benchmark::State &state) {
  FaceOverCatalogue fixture;
  double longest = 0;
  bool german = false;
  for (auto _ : state) {
    const int before = fixture.resets;
    fixture.face.setSearchText(german ? "de-" : "server 1");
    german = !german;
    longest = std::max(longest, longestBlockUntil([&] { return fixture.resets != before; }));
  }
  state.counters["longest_block_ms"] = longest;
}
BENCHMARK(SearchOverTheCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

void PageChangeLeavingTheServers(benchmark::State &state) {
  FaceOverCatalogue fixture;
  std::int64_t seconds = 0;
  for (auto _ : state) {
    fixture.harness.seam().connection().elapsedSeconds = ++seconds;
    fixture.face.refresh();
    QCoreApplication::processEvents();
  }
  if (fixture.resets != 1) state.SkipWithError("a page change rebuilt the server list");
}
BENCHMARK(PageChangeLeavingTheServers)->Unit(benchmark::kMicrosecond);

// The category filters of the catalogue, read beside every new list's rows.
void CategoriesOfTheCatalogue(benchmark::State &state) {
  const std::vector<VpnServer> &servers = catalogueServers();
  for (auto _ : state) {
    std::vector<ServerCategoryFilter> categories = serverCategories(servers);
    benchmark::DoNotOptimize(categories.data());
  }
}
BENCHMARK(CategoriesOfTheCatalogue)->Unit(benchmark::kMillisecond);

// The floor: one copy of the list, what the face once made on the event loop at every change.
void FloorCopyTheServerList(benchmark::State &state) {
  for (auto _ : state) {
    std::vector<VpnServer> copy = catalogueServers();
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(FloorCopyTheServerList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::home

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
