// The real window while a 5,500-server catalogue replaces the demo one, then a search over it
// and its clearing, in each layout that shows the location list. For each it prints the time
// from the request to the first frame drawn with the new list, and the event loop's longest
// block, beside floors from the same window in the same run: the longest block while idle and
// while the demo catalogue (15 servers) is refreshed the same way. Medians over the runs, with
// min and max.
//
// "in the call" is the part of the longest block spent in the controller's own call (the search
// filters on the event loop), before the window sees the change.
//
//   corvane_window_refresh_benchmark [runs]   (default 5)

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/ui/testing/app_window_fixture.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using api::testing::FakeResponse;

int runs = 5;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The longest gap between turns of the event loop, seen by a 1 ms timer.
class BlockWatch {
 public:
  BlockWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
    });
  }
  void start() {
    longest_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return longest_;
  }

 private:
  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

// Runs the event loop until `condition` holds or `limit` has passed, in one loop as the
// application runs: a wait that leaves its loop every few milliseconds and enters a new one
// turns the loop differently from the application.
bool runUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return condition();
}

void runFor(std::chrono::milliseconds span) {
  runUntil([] { return false; }, span);
}

struct Figures {
  std::vector<double> whole, longest, call;
  void add(double w, double l, double c = 0) {
    whole.push_back(w);
    longest.push_back(l);
    call.push_back(c);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The longest block a user may meet while the list changes.
constexpr double kGoalMs = 16;

// `goal`: the line is held to the goal (a floor's is not).
void print(const char *layout, const char *what, const Figures &f, bool goal = true) {
  auto [wMin, wMax] = std::minmax_element(f.whole.begin(), f.whole.end());
  auto [lMin, lMax] = std::minmax_element(f.longest.begin(), f.longest.end());
  std::printf(
      "%-16s %-22s whole %7.1f ms (%.1f..%.1f)  longest block %6.1f ms (%.1f..%.1f)  "
      "in the call %6.1f ms",
      layout, what, median(f.whole), *wMin, *wMax, median(f.longest), *lMin, *lMax, median(f.call));
  if (goal) {
    std::printf("  goal %.0f ms: %s", kGoalMs, median(f.longest) <= kGoalMs ? "met" : "not met");
  }
  std::printf("\n");
}

struct Layout {
  const char *name;
  QSize size;
  bool desktop;
  bool serverPage;
};

class WindowRefreshBenchmark : public ui::testing::AppWindowTest,
                               public ::testing::WithParamInterface<Layout> {
 protected:
  // Runs `act` and waits until `done` holds and a frame has been drawn after it; the time
  // from `act` to that frame and the longest block until the window has been quiet a while.
  std::tuple<double, double, double> measure(const std::function<void()> &act,
                                             const std::function<bool()> &done) {
    std::optional<Clock::time_point> drawn;
    const QMetaObject::Connection frames =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
          if (!drawn && done()) drawn = Clock::now();
        });
    BlockWatch watch;
    watch.start();
    const auto start = Clock::now();
    act();
    const double call = msSince(start);
    // A change that moves nothing on screen (the dashboard without its list) draws no frame:
    // then the end is when the change was seen.
    std::optional<Clock::time_point> seen;
    EXPECT_TRUE(runUntil(
        [&] {
          if (!seen && done()) seen = Clock::now();
          return drawn.has_value() || (seen && Clock::now() - *seen > 100ms);
        },
        30s));
    const Clock::time_point end = drawn ? *drawn : seen ? *seen : Clock::now();
    const double whole = std::chrono::duration<double, std::milli>(end - start).count();
    runFor(600ms);
    QObject::disconnect(frames);
    return {whole, watch.stop(), call};
  }
  int rows() { return face().locations()->count(); }
  // Location rows the window holds (built while in view).
  int builtRows() {
    int built = 0;
    const std::function<void(QQuickItem *)> count = [&](QQuickItem *item) {
      if (item->objectName().startsWith("corvane-location-")) ++built;
      for (QQuickItem *child : item->childItems()) count(child);
    };
    count(window->contentItem());
    return built;
  }
  void serve(const std::string &body) {
    backend.on("GET", testing::kAccessSummary, FakeResponse::json(200, body));
  }
};

TEST_P(WindowRefreshBenchmark, Refresh) {
  const Layout &layout = GetParam();
  const std::string small = api::demo::demoAccessSummary().dump();
  const std::string big =
      api::testing::generatedSummary(api::testing::RegionForm::references).dump();
  backend.on("POST", testing::kGuestBootstrap,
             FakeResponse::json(200, api::demo::demoGuestBootstrap().dump()));
  serve(small);
  startWindow(environment(), layout.size);
  window->setProperty("usesDesktopLayout", layout.desktop);
  if (layout.serverPage) face().openServerList();
  runFor(1500ms);
  const int smallRows = rows();

  Figures idle, smallRefresh, bigRefresh, search, clear;
  for (int run = 0; run < runs; ++run) {
    BlockWatch watch;
    watch.start();
    runFor(500ms);
    idle.add(0, watch.stop());

    serve(small);
    auto [w0, l0, c0] = measure([&] { face().retry(); }, [&] { return true; });
    runUntil([&] { return rows() == smallRows; }, 5s);
    smallRefresh.add(w0, l0, c0);

    serve(big);
    auto [w1, l1, c1] = measure([&] { face().retry(); }, [&] { return rows() > 100; });
    bigRefresh.add(w1, l1, c1);
    const int bigRows = rows();
    if (run == 0) std::printf("rows built %d of %d\n", builtRows(), bigRows);

    auto [w2, l2, c2] =
        measure([&] { face().setSearchText("ber"); }, [&] { return rows() < bigRows; });
    search.add(w2, l2, c2);
    auto [w3, l3, c3] =
        measure([&] { face().setSearchText(""); }, [&] { return rows() == bigRows; });
    clear.add(w3, l3, c3);

    serve(small);
    face().retry();
    runUntil([&] { return rows() == smallRows; }, 20s);
    runFor(500ms);
  }
  std::printf("\n%s at %dx%d (%s), %d runs, locations %d -> 5,500 servers\n", layout.name,
              layout.size.width(), layout.size.height(), layout.desktop ? "desktop" : "compact",
              runs, smallRows);
  print(layout.name, "floor: idle", idle, false);
  print(layout.name, "floor: demo refresh", smallRefresh, false);
  print(layout.name, "5,500-server refresh", bigRefresh);
  print(layout.name, "search \"ber\"", search);
  print(layout.name, "clear the search", clear);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowRefreshBenchmark,
                         ::testing::Values(Layout{"dashboard-wide", {1280, 820}, true, false},
                                           Layout{"dashboard-narrow", {700, 820}, true, false},
                                           Layout{"servers-desktop", {1280, 820}, true, true},
                                           Layout{"servers-compact", {420, 860}, false, true}),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace corvane::app

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) corvane::app::runs = std::max(1, std::atoi(argv[1]));
  return RUN_ALL_TESTS();
}
