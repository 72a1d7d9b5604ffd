#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/api/corvane_clock.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/home/speed_test/speed_test_runner.h"

namespace corvane::speed_test::testing {

using api::testing::FakeBackend;
using api::testing::FakeResponse;
using api::testing::RecordedRequest;

// Real timers and wall time, but stopwatch readings taken from a script (in milliseconds since the
// start); once the script is used up each reading is one millisecond after the one before.
class ScriptedClock final : public api::CorvaneClock {
 public:
  explicit ScriptedClock(std::vector<std::int64_t> readingsMs)
      : readings_(readingsMs.begin(), readingsMs.end()) {}

  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point monotonicNow() const override {
    if (!readings_.empty()) {
      last_ = readings_.front();
      readings_.pop_front();
    } else {
      last_ += 1;
    }
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(last_));
  }
  std::unique_ptr<api::CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                                std::function<void()> onFire) override {
    return system_->startTimer(delay, std::move(onFire));
  }

 private:
  mutable std::deque<std::int64_t> readings_;
  mutable std::int64_t last_ = 0;
  std::shared_ptr<api::CorvaneClock> system_ = api::CorvaneClock::system();
};

// A speed-test service on 127.0.0.1: latency probes, a download and an upload, each
// answered as the case scripts it.
struct FakeSpeedService {
  FakeSpeedService() {
    backend.onRequest("GET", "/__down", [this](const RecordedRequest &request) {
      for (const auto &[key, value] : request.query) {
        if (key == "bytes" && value == "0") return probe(probeIndex++);
      }
      return download;
    });
    backend.onRequest("POST", "/__up", [this](const RecordedRequest &) { return upload; });
  }

  // Closed clients drop their connections once their deferred deletions run; the server
  // then need not wait out its keep-alive time.
  ~FakeSpeedService() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  SpeedTestEndpoint endpoint() const {
    return SpeedTestEndpoint::forBaseUrl(backend.baseUrl(""), "Test Edge");
  }

  std::vector<RecordedRequest> probes() const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : backend.requests("GET", "/__down")) {
      for (const auto &[key, value] : request.query) {
        if (key == "bytes" && value == "0") found.push_back(request);
      }
    }
    return found;
  }

  // Set before the run starts; read on the server's threads.
  std::function<FakeResponse(int index)> probe = [](int) {
    return FakeResponse::text(200, "", "application/octet-stream");
  };
  FakeResponse download =
      FakeResponse::text(200, std::string(512 * 1024, 'd'), "application/octet-stream");
  FakeResponse upload = FakeResponse::json(200, "{}");
  std::atomic<int> probeIndex{0};
  FakeBackend backend;
};

// Spins the event loop until the condition holds or the real-time limit passes.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

inline void spinFor(std::chrono::milliseconds duration) {
  spinUntil([] { return false; }, duration);
}

}  // namespace corvane::speed_test::testing
