// Measures of the whole application over the real service, the plugin library and the demo
// control plane (fake engines, local backend), each printed beside a floor from the same run:
//   - the system's own time for one connect: press to connected minus the pauses the connect
//     prescribes (the first internet check waits 2 s after the tunnel is up; the service watches
//     a started child engine, such as sing-box, 1 s for an early exit, and polls the WireGuard
//     tunnel service every 200 ms until it runs); the floor is that same 2 s pause timed on the
//     same event loop. Each round starts once the last disconnect has ended on the platform;
//     the split shows the press to the issue request, the service and engine, and the tail;
//     the first round, which generates and stores the keys, is printed on its own;
//   - the application's CPU while connected and idle for 60 s (the 1 s snapshot poll and the
//     session timer running), in three spans; the floors are the same process idle before the
//     application exists and, for the shown window, a bare window of the same size that draws
//     only two plain Rectangles scaled and faded as the toggle's pulse rings are while connected.
//
//   corvane_dashboard_benchmark [--rounds N] [--idle-seconds S] [--idle-only]
//
// --idle-only leaves the connect rounds out and measures only the idle CPU and its floors.

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "client/app/home/home_page_state.h"
#include "client/ui/testing/issued_profiles.h"
#include "client/ui/testing/running_app.h"

namespace {

using namespace corvane;
using api::testing::FakeResponse;

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core the process used while the event loop ran for `seconds`.
double cpuShareOver(ui::testing::RunningApp *app, int seconds) {
  const double before = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  (void)app;  // the application runs in this process's event loop
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return 100.0 * (cpuSeconds() - before) / (wall.elapsed() / 1000.0);
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The share of a core over `spans` spans of `seconds` each: median, least and most.
struct Share {
  double median, min, max;
};
Share cpuShareOverSpans(int spans, int seconds) {
  std::vector<double> shares;
  for (int i = 0; i < spans; ++i) shares.push_back(cpuShareOver(nullptr, seconds));
  return {median(shares), *std::min_element(shares.begin(), shares.end()),
          *std::max_element(shares.begin(), shares.end())};
}

// The floor of the shown window: two plain Rectangles scaled and faded on the pulse's curve
// (ease-out over 2 s, again and again) in a bare window of the application window's size.
// Measured twice, the properties driven by NumberAnimation and by the render-side animators;
// the cheaper of the two is the floor.
constexpr char kRingsFloor[] = R"(
import QtQuick
Window {
    width: 1280; height: 820; visible: true; color: "#F4F7FB"
    Item {
        anchors.centerIn: parent; width: 196; height: 196
        ParallelAnimation {
            running: true; loops: Animation.Infinite
            %1
        }
        Rectangle { id: ring0; anchors.centerIn: parent; width: 168; height: 168; radius: 84; color: "#4D22C55E" }
        Rectangle { id: ring1; anchors.centerIn: parent; width: 168; height: 168; radius: 84; color: "#3322C55E" }
    }
}
)";
constexpr char kNumberAnimations[] = R"(
            NumberAnimation { target: ring0; property: "scale"; from: 1; to: 1.42; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring0; property: "opacity"; from: 0.35; to: 0; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring1; property: "scale"; from: 1; to: 1.6; duration: 2000; easing.type: Easing.OutCubic }
            NumberAnimation { target: ring1; property: "opacity"; from: 0.25; to: 0; duration: 2000; easing.type: Easing.OutCubic })";
constexpr char kAnimators[] = R"(
            ScaleAnimator { target: ring0; from: 1; to: 1.42; duration: 2000; easing.type: Easing.OutCubic }
            OpacityAnimator { target: ring0; from: 0.35; to: 0; duration: 2000; easing.type: Easing.OutCubic }
            ScaleAnimator { target: ring1; from: 1; to: 1.6; duration: 2000; easing.type: Easing.OutCubic }
            OpacityAnimator { target: ring1; from: 0.25; to: 0; duration: 2000; easing.type: Easing.OutCubic })";

struct RingsFloor {
  Share numberAnimations, animators;
  double floor() const { return std::min(numberAnimations.median, animators.median); }
};

// One window per variant, spans alternating between them so load drifts hit both alike; a
// negative median when a window could not be shown.
RingsFloor ringsFloor(int spans, int seconds) {
  QQmlEngine engine;
  std::vector<double> shares[2];
  for (int i = 0; i < spans; ++i) {
    int variant = 0;
    for (const char *animations : {kNumberAnimations, kAnimators}) {
      QQmlComponent component(&engine);
      component.setData(QString::fromLatin1(kRingsFloor).arg(QLatin1String(animations)).toUtf8(),
                        QUrl());
      std::unique_ptr<QObject> window(component.create());
      if (!window) {
        std::fprintf(stderr, "rings floor: %s\n", component.errorString().toUtf8().constData());
        return {{-1, -1, -1}, {-1, -1, -1}};
      }
      shares[variant++].push_back(cpuShareOver(nullptr, seconds));
    }
  }
  const auto summary = [](const std::vector<double> &values) {
    return Share{median(values), *std::min_element(values.begin(), values.end()),
                 *std::max_element(values.begin(), values.end())};
  };
  return {summary(shares[0]), summary(shares[1])};
}

}  // namespace

int main(int argc, char **argv) {
  // Each figure shows as it is measured.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication application(argc, argv);
  int rounds = 5;
  int idleSeconds = 60;
  bool idleOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--idle-only") == 0) {
      idleOnly = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--idle-seconds") == 0) {
      idleSeconds = std::atoi(argv[++i]);
    }
  }
  if (idleOnly) rounds = 0;
  rounds = std::max(rounds, 0);

  const double idleFloor = cpuShareOver(nullptr, 10);
  const int span = std::max(1, idleSeconds / 3);
  const RingsFloor rings = ringsFloor(3, span);

  ui::testing::RunningApp app;
  if (!app.launch()) {
    std::fprintf(stderr, "corvane_dashboard_benchmark: %s\n", app.error().c_str());
    return 1;
  }
  home::HomePageFace &face = app.face();
  const auto press = [&app] { app.click(app.find("corvane-connect-toggle")); };
  const auto waitFor = [&](const char *state) {
    return app.waitUntil([&] { return face.connectionStateName() == state; }, 30000);
  };

  // The prescribed pause as this loop keeps it.
  QElapsedTimer pause;
  pause.start();
  app.waitUntil([&] { return pause.elapsed() >= 2000; }, 5000);
  const double pauseFloor = static_cast<double>(pause.elapsed());

  struct Family {
    const char *name;
    std::string issued;
    // The service's prescribed wait before it answers: its early-exit watch of a child
    // engine it starts, or one 200 ms step of its poll for the tunnel service running (the
    // first query, right after the start, finds it still starting).
    double engineWatchMs;
  };
  for (const Family &family : {Family{"WireGuard", ui::testing::wireGuardIssue(), 200},
                               Family{"sing-box", ui::testing::singBoxIssue(), 1000}}) {
    if (rounds == 0) {
      // The idle part's connect below still needs an issue answer.
      app.backend().onRequest(
          "POST", ui::testing::kIssuePath,
          [&app, issued = family.issued](const api::testing::RecordedRequest &) {
            app.setVpnEgress(true);
            return FakeResponse::json(201, issued);
          });
      break;
    }
    auto issuedAt = std::make_shared<std::atomic<std::int64_t>>(0);
    app.backend().onRequest(
        "POST", ui::testing::kIssuePath,
        [&app, issuedAt, issued = family.issued](const api::testing::RecordedRequest &) {
          issuedAt->store(wallMs());
          app.setVpnEgress(true);
          return FakeResponse::json(201, issued);
        });
    std::vector<double> overheads, toIssue, toTunnel, tail, stopTail;
    for (int round = 0; round < rounds; ++round) {
      // When the tunnel was reported up, as the controller took it.
      std::int64_t tunnelUpAt = 0;
      const QMetaObject::Connection watch =
          QObject::connect(&face, &home::HomePageFace::connectionStateChanged, &face, [&] {
            const auto &at = app.composition().page()->attempt().attemptConnectedAt;
            if (face.connectionStateName() == "verifying" && at) {
              // The controller keeps it on the monotonic clock: taken back to wall time.
              tunnelUpAt = wallMs() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - *at)
                                          .count();
            }
          });
      const std::int64_t pressedAt = wallMs();
      press();
      const bool connected = waitFor("connected");
      const std::int64_t connectedAt = wallMs();
      QObject::disconnect(watch);
      if (!connected || tunnelUpAt == 0) {
        std::fprintf(stderr, "%s: did not connect\n", family.name);
        return 1;
      }
      overheads.push_back(static_cast<double>(connectedAt - pressedAt) - pauseFloor -
                          family.engineWatchMs);
      toIssue.push_back(static_cast<double>(issuedAt->load() - pressedAt));
      toTunnel.push_back(static_cast<double>(tunnelUpAt - issuedAt->load()) - family.engineWatchMs);
      tail.push_back(static_cast<double>(connectedAt - tunnelUpAt) - pauseFloor);
      app.setVpnEgress(false);
      press();
      if (!waitFor("disconnected")) return 1;
      // The page shows "disconnected" at once while the platform still takes the engine
      // down (for WireGuard the service's 200 ms stop poll); a press before that ends waits
      // for it on the platform thread. The next round starts from a settled stop, as a
      // user's next connect does, and the wait is printed on its own.
      QElapsedTimer settling;
      settling.start();
      const auto &reconnection = app.composition().page()->reconnection();
      if (!app.waitUntil([&] { return !reconnection.nativeDisconnectInFlight; }, 30000)) return 1;
      stopTail.push_back(static_cast<double>(settling.elapsed()));
    }
    std::printf(
        "connect overhead %-9s median %6.0f ms  (min %6.0f, max %6.0f; %d rounds; "
        "prescribed pause floor %.0f ms and the service's prescribed wait %.0f ms subtracted; "
        "goal <= 150 ms)\n"
        "  of which: press to issue request %4.0f ms, issue to tunnel reported up %4.0f ms "
        "(service and engine, past its wait), pause end to connected %4.0f ms\n"
        "  the first round (a WireGuard one also generates and stores the keys) %4.0f ms press to "
        "issue request; "
        "after a disconnect is shown, the platform still stopping the engine %4.0f ms\n",
        family.name, median(overheads), *std::min_element(overheads.begin(), overheads.end()),
        *std::max_element(overheads.begin(), overheads.end()), rounds, pauseFloor,
        family.engineWatchMs, median(toIssue), median(toTunnel), median(tail), toIssue.front(),
        median(stopTail));
  }

  press();
  if (!waitFor("connected")) return 1;
  app.waitUntil([] { return false; }, 3000);  // past the address lookup after connecting
  const Share shown = cpuShareOverSpans(3, span);
  const QQuickItem *underlay = app.find("corvane-connect-pulse-underlay");
  std::printf("what lies under the pulse rings drawn as one picture: %s\n",
              underlay != nullptr && underlay->property("ready").toBool() ? "yes" : "no");
  // The same with the window hidden: the application's own work without drawing (the
  // software renderer redraws the rings' square every frame while the pulse runs).
  app.window().hide();
  const Share hidden = cpuShareOverSpans(3, span);
  app.window().show();
  std::printf(
      "app CPU connected idle   median %.2f %% of a core (min %.2f, max %.2f; 3 spans of %d s), "
      "window shown, software renderer  (floors: idle process %.2f %%; two plain Rectangles "
      "scaled and faded on the pulse's curve in a bare window %.2f %%: by NumberAnimation %.2f %% "
      "(min %.2f, max %.2f), by animators %.2f %% (min %.2f, max %.2f); goal <= 1.25 x the "
      "floor = %.2f %%: %s)\n"
      "app CPU connected idle   median %.2f %% of a core (min %.2f, max %.2f; 3 spans of %d s), "
      "window hidden  (floor: idle process %.2f %%; goal <= 0.5 %%)\n",
      shown.median, shown.min, shown.max, span, idleFloor, rings.floor(),
      rings.numberAnimations.median, rings.numberAnimations.min, rings.numberAnimations.max,
      rings.animators.median, rings.animators.min, rings.animators.max, 1.25 * rings.floor(),
      shown.median <= 1.25 * rings.floor() ? "met" : "not met", hidden.median, hidden.min,
      hidden.max, span, idleFloor);
  app.setVpnEgress(false);
  press();
  waitFor("disconnected");
  return 0;
}
