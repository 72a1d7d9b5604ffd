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
// Then the refreshes a user meets: the first of a process (the benchmark starts itself
// afresh five times) and, in each of those processes, one after it has idled a minute, each
// beside a bare parse by a new parser in the same process, as the first parse of a process
// would be.
//
//   corvane_catalog_refresh_benchmark [runs] [--idle-seconds S]

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The figures of one refresh, in ms.
struct Refreshed {
  double received = 0;   // request -> body in hand
  double toApplied = 0;  // body in hand -> catalogue applied
  double toModel = 0;    // body in hand -> server list model
  double whole = 0;      // request -> server list model
  double longest = 0;    // longest event-loop block
  std::array<double, phaseCount> phases{};
};

// The page as the application composes it, refreshing from a backend on 127.0.0.1 that
// serves the generated summary.
class RefreshBench {
 public:
  RefreshBench()
      : body_(api::testing::generatedSummary(api::testing::RegionForm::references).dump()),
        harness_(fixture_.preferences) {
    fixture_.backend.on("GET", "/api/v1/access/summary",
                        api::testing::FakeResponse::json(200, body_));
    fixture_.makeStore()->saveGuestCredential(api::StoredCredential{"guest-1", std::nullopt});
    // The service's log tells when the body is in hand: the line it writes as the answer
    // arrives, before the body goes to the decode.
    fixture_.logs.onLine = [this](const std::string &, const std::string &message) {
      if (message == "GET /access/summary completed.") bodyInHand_ = Clock::now();
    };
    service_ = fixture_.makeService();
    source_ = CatalogSource::over(service_);

    // Every announced change refreshes the face.
    HomePageEnvironment environment;
    environment.preferenceStore = fixture_.preferences;
    environment.clock = harness_.clock;
    environment.platform = harness_.platform;
    environment.log = harness_.log;
    environment.secureStore = harness_.secure;
    testing::giveRoles(environment, harness_.neighbours);
    // The catalogue counts as applied when the page lists more than the harness's two servers.
    environment.onChanged = [this] {
      if (page_ && page_->selection().servers.size() > 2) stalls_.markApplied();
      if (face_) face_->refresh();
    };
    page_ = HomePageState::create(std::move(environment));
    HomePageTestSeam::of(*page_).settings().bootstrapped = true;
    refresh_ = CatalogRefresh::create(
        page_, CatalogRefreshEnvironment{.preferenceStore = fixture_.preferences,
                                         .isCurrentRoute = {},
                                         .currentSource = [source = source_] { return source; }});
    HomeFaceEnvironment faceEnvironment;
    faceEnvironment.catalog = refresh_;
    face_ = std::make_unique<HomePageFace>(page_, std::move(faceEnvironment));
  }

  const std::string &body() const { return body_; }
  auto port() { return fixture_.backend.port(); }
  size_t listedServers() const { return page_->selection().servers.size(); }
  size_t listedRows() const { return static_cast<size_t>(face_->locations()->count()); }

  // One refresh showing a new catalogue: the list starts from the two servers of the harness.
  std::optional<Refreshed> refreshOnce() {
    HomePageTestSeam::of(*page_).selection().servers = harness_.page->selection().servers;
    HomePageTestSeam::of(*page_).selection().catalogSummary =
        std::make_shared<const Json>(Json::object());
    face_->refresh();
    waitUntil([&] { return face_->locations()->count() == 2; });

    bodyInHand_.reset();
    stalls_.start();
    const Clock::time_point start = Clock::now();
    api::testing::TaskProbe<std::optional<api::ControlPlaneCatalog>> probe(
        refresh_->refreshBackendCatalog(
            source_, CatalogRefreshOptions{.refreshApiConfig = false, .showCachedCatalog = false}));
    if (!probe.runFor(std::chrono::seconds(60)) || probe.error()) {
      std::fprintf(stderr, "the refresh did not finish\n");
      return std::nullopt;
    }
    // Applied once the server list model shows the catalogue's locations.
    if (!waitUntil([&] { return face_->locations()->count() > 2; })) {
      std::fprintf(stderr, "the server list was not updated\n");
      return std::nullopt;
    }
    Refreshed figures;
    figures.whole = millisecondsSince(start);
    figures.longest = stalls_.stop();
    if (!bodyInHand_) {
      std::fprintf(stderr, "the service never said the answer arrived\n");
      return std::nullopt;
    }
    if (!stalls_.appliedAt()) {
      std::fprintf(stderr, "the page never held the catalogue\n");
      return std::nullopt;
    }
    const auto between = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    figures.received = between(start, *bodyInHand_);
    figures.toApplied = between(*bodyInHand_, *stalls_.appliedAt());
    figures.toModel = figures.whole - figures.received;
    for (int phase = 0; phase < phaseCount; ++phase) {
      figures.phases[phase] = stalls_.longestIn(static_cast<Phase>(phase));
    }
    return figures;
  }

 private:
  api::testing::ServiceFixture fixture_;
  std::string body_;
  std::optional<Clock::time_point> bodyInHand_;
  std::shared_ptr<api::ControlPlaneService> service_;
  std::shared_ptr<CatalogSource> source_;
  testing::ControllerHarness harness_;
  StallMeter stalls_;
  std::shared_ptr<HomePageState> page_;
  std::shared_ptr<CatalogRefresh> refresh_;
  std::unique_ptr<HomePageFace> face_;
};

// A bare parse of the body, in ms; negative when it is not JSON.
double parseMilliseconds(simdjson::dom::parser &parser, const simdjson::padded_string &padded) {
  const Clock::time_point start = Clock::now();
  simdjson::dom::element root;
  if (parser.parse(padded).get(root)) return -1;
  return millisecondsSince(start);
}

// Runs the event loop for `seconds` with nothing asked of the page.
void idle(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), &loop,
                     &QEventLoop::quit);
  loop.exec();
}

constexpr const char *kFreshProcessFlag = "--fresh-process";
constexpr int kFreshProcesses = 5;

// In a fresh process: its first refresh, then one after idling `idleSeconds`, each followed
// by a new parser's bare parse of the body. One line per refresh on stdout: its name, body ->
// applied, the longest block, the floor.
int freshProcess(double idleSeconds) {
  RefreshBench bench;
  const simdjson::padded_string padded(bench.body());
  for (const char *name : {"first", "idle"}) {
    if (std::strcmp(name, "idle") == 0) idle(idleSeconds);
    const std::optional<Refreshed> refreshed = bench.refreshOnce();
    if (!refreshed) return 1;
    simdjson::dom::parser parser;
    const double floorParse = parseMilliseconds(parser, padded);
    if (floorParse < 0) return 1;
    std::printf("%s %.3f %.3f %.3f\n", name, refreshed->toApplied, refreshed->longest, floorParse);
  }
  return 0;
}

// The first and the idle refresh over fresh processes, one after the other.
int freshProcesses(const char *self, double idleSeconds) {
  struct Kind {
    const char *name = "";
    Figures toApplied, ratio, longest, floor;
  };
  std::array<Kind, 2> kinds;
  kinds[0].name = "first";
  kinds[1].name = "idle";
  for (int index = 0; index < kFreshProcesses; ++index) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {QString::fromLatin1(kFreshProcessFlag), QStringLiteral("--idle-seconds"),
                 QString::number(idleSeconds)});
    if (!child.waitForFinished(static_cast<int>((idleSeconds + 120) * 1000)) ||
        child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
      std::fprintf(stderr, "a fresh process did not finish its refreshes\n");
      return 1;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (Kind &kind : kinds) {
      bool found = false;
      for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 4 || words[0] != kind.name) continue;
        const double applied = words[1].toDouble(), longest = words[2].toDouble();
        const double floorParse = words[3].toDouble();
        kind.toApplied.add(applied);
        kind.ratio.add(applied / floorParse);
        kind.longest.add(longest);
        kind.floor.add(floorParse);
        found = true;
      }
      if (!found) {
        std::fprintf(stderr, "a fresh process gave no %s refresh\n", kind.name);
        return 1;
      }
    }
  }
  std::printf("\nFirst refresh of a fresh process, and one after it idled %.0f s (%d processes)\n",
              idleSeconds, kFreshProcesses);
  for (const Kind &kind : kinds) {
    const std::string prefix = std::string(kind.name) + ": ";
    print((prefix + "floor: new parser's SIMD parse").c_str(), kind.floor, "ms");
    print((prefix + "body -> applied (goal <= 60)").c_str(), kind.toApplied, "ms");
    print((prefix + "body -> applied / floor").c_str(), kind.ratio, "x ");
    print((prefix + "longest block (goal <= 16)").c_str(), kind.longest, "ms");
  }
  return 0;
}

int run(int runs, const char *self, double idleSeconds) {
  RefreshBench bench;
  const std::string &body = bench.body();
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  Figures total, longestBlock, floor, ratio, receiveFloor, received;
  // From the body in hand: to the catalogue applied (the measure the goals are set for), and
  // on to the server list model.
  Figures toApplied, appliedRatio, toModel;
  // The receive floor on its own, before the refreshes: between them it would give the work
  // each refresh leaves behind time to finish, and the next one a quieter machine.
  api::testing::PlainGet plainGet(bench.port(), "/api/v1/access/summary");
  for (int index = -1; index < runs; ++index) {
    const Clock::time_point asked = Clock::now();
    if (plainGet.fetch() != body.size()) {
      std::fprintf(stderr, "the plain socket did not get the body\n");
      return 1;
    }
    if (index >= 0) receiveFloor.add(millisecondsSince(asked));
  }
  std::array<Figures, phaseCount> phaseBlocks;
  // The first run warms the connection, the parser and the allocator; it is not counted.
  for (int index = -1; index < runs; ++index) {
    const double floorParse = parseMilliseconds(parser, padded);
    if (floorParse < 0) {
      std::fprintf(stderr, "the generated summary is not JSON\n");
      return 1;
    }
    const std::optional<Refreshed> refreshed = bench.refreshOnce();
    if (!refreshed) return 1;
    if (index < 0) continue;
    received.add(refreshed->received);
    toApplied.add(refreshed->toApplied);
    appliedRatio.add(refreshed->toApplied / floorParse);
    toModel.add(refreshed->toModel);
    total.add(refreshed->whole);
    longestBlock.add(refreshed->longest);
    floor.add(floorParse);
    ratio.add(refreshed->whole / floorParse);
    for (int phase = 0; phase < phaseCount; ++phase)
      phaseBlocks[phase].add(refreshed->phases[phase]);
  }

  std::printf(
      "Whole catalogue refresh, back to back: %zu bytes, %zu servers listed, %zu rows, "
      "%d runs\n",
      body.size(), bench.listedServers(), bench.listedRows(), runs);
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
  std::fflush(stdout);
  return freshProcesses(self, idleSeconds);
}

}  // namespace
}  // namespace corvane::home

int main(int argc, char **argv) {
  // The face reads the palette; no window is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int runs = 9;
  double idleSeconds = 60;
  bool fresh = false;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], corvane::home::kFreshProcessFlag) == 0) {
      fresh = true;
    } else if (std::strcmp(argv[index], "--idle-seconds") == 0 && index + 1 < argc) {
      idleSeconds = std::max(0.0, std::atof(argv[++index]));
    } else if (argv[index][0] != '-') {
      runs = std::max(1, std::atoi(argv[index]));
    }
    // Flags meant for the other benchmarks ("--benchmark_repetitions=5") leave the defaults.
  }
  if (fresh) return corvane::home::freshProcess(idleSeconds);
  return corvane::home::run(runs, argv[0], idleSeconds);
}
