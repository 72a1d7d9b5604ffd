#include "client/app/home/speed_test/speed_test_model.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "client/app/home/speed_test/testing/speed_test_fixture.h"

namespace corvane::speed_test {
namespace {

using namespace std::chrono_literals;
using Phase = SpeedTestModel::Phase;
using testing::FakeResponse;
using testing::FakeSpeedService;
using testing::ScriptedClock;
using testing::spinFor;
using testing::spinUntil;

class SpeedTestModelTest : public ::testing::Test {
 protected:
  SpeedTestModelTest() {
    QObject::connect(&model, &SpeedTestModel::changed, [this] {
      // Signals that leave the phase unchanged are dropped, so the list holds the transitions
      // alone.
      if (phases.empty() || phases.back() != model.phase()) phases.push_back(model.phase());
    });
  }

  bool settled() {
    // start() enters a running phase before it returns, so this wait cannot pass ahead of the run.
    // It gives false after 20 s, hence the ASSERT_TRUE around its calls.
    return spinUntil([this] { return !model.running(); }, 20s);
  }

  // Declared before the model, whose initializer needs the service's address and the clock.
  FakeSpeedService service;
  // Each pair of readings times one probe, such as 100 to 130 for the second.
  std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>(
      std::vector<std::int64_t>{0, 10, 100, 130, 200, 220, 300, 340, 400, 425});
  SpeedTestModel model{std::make_shared<HttpSpeedTestRunner>(service.endpoint(), clock)};
  std::vector<Phase> phases;
};

TEST_F(SpeedTestModelTest, StartsIdleWithNoResult) {
  EXPECT_EQ(model.phase(), Phase::Idle);
  EXPECT_EQ(model.phaseLabelKey(), "readyToTest");
  EXPECT_EQ(model.phaseWordKey(), "download");
  EXPECT_EQ(model.phaseIcon(), "arrow_downward");
  EXPECT_EQ(model.unit(), "Mbps");
  EXPECT_EQ(model.reading(), 0);
  EXPECT_FALSE(model.hasResult());
  EXPECT_EQ(model.errorKey(), "");
  EXPECT_EQ(model.endpointLabel(), "Test Edge");
}

TEST_F(SpeedTestModelTest, ACompletedRunShowsTheResultAndKeepsTheUploadOnTheGauge) {
  model.start();
  EXPECT_EQ(model.phase(), Phase::Ping);
  EXPECT_EQ(model.unit(), "ms");
  EXPECT_EQ(model.phaseWordKey(), "ping");
  ASSERT_TRUE(settled());

  EXPECT_EQ(model.phase(), Phase::Done);
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Ping, Phase::Download, Phase::Upload, Phase::Done}));
  ASSERT_TRUE(model.hasResult());
  // Probes of 10, 30, 20, 40 and 25 ms: median 25, jitter (20 + 10 + 20 + 15) / 4.
  EXPECT_EQ(model.latencyMs(), 25);
  // The sum 65 / 4 is 16.25, which rounds to 16.
  EXPECT_EQ(model.jitterMs(), 16);
  EXPECT_EQ(model.reading(), model.uploadMbps());
  EXPECT_EQ(model.phaseLabelKey(), "testComplete");
  // The figure kept is the upload's, and the gauge says so.
  EXPECT_EQ(model.phaseWordKey(), "upload");
  EXPECT_EQ(model.phaseIcon(), "arrow_upward");
  EXPECT_EQ(model.errorKey(), "");
}

TEST_F(SpeedTestModelTest, AFailedRunShowsTheErrorAndNoResult) {
  service.probe = [](int) { return FakeResponse::text(500, "", "text/plain"); };
  model.start();
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.phase(), Phase::Failed);
  EXPECT_EQ(model.errorKey(), "speedTestFailed");
  EXPECT_EQ(model.phaseLabelKey(), "testFailed");
  EXPECT_EQ(model.phaseWordKey(), "failed");
  EXPECT_EQ(model.phaseIcon(), "error_outline");
  EXPECT_EQ(model.currentValue(), 0);
  EXPECT_FALSE(model.hasResult());

  // Trying again clears the error until the new run ends.
  model.start();
  // Read before the loop spins, so start() itself must clear the error.
  EXPECT_EQ(model.errorKey(), "");
  ASSERT_TRUE(settled());
}

TEST_F(SpeedTestModelTest, StopDuringTheDownloadCancelsAtOnceAndDropsTheRunsEnd) {
  service.download = FakeResponse::text(200, std::string(2048, 'x'), "application/octet-stream");
  // Keeps the run in the download phase long enough to be stopped there.
  service.download.stallAfterHeaders = 120s;
  model.start();
  ASSERT_TRUE(spinUntil([this] { return model.phase() == Phase::Download; }));
  model.stop();
  // No event loop turn lies between stop() and these checks: the model changes its state itself
  // and does not wait for the run to end.
  EXPECT_EQ(model.phase(), Phase::Cancelled);
  EXPECT_EQ(model.phaseLabelKey(), "testStopped");
  EXPECT_EQ(model.phaseWordKey(), "stopped");
  EXPECT_EQ(model.reading(), 0);
  EXPECT_EQ(model.errorKey(), "");
  EXPECT_FALSE(model.hasResult());
  // Gives the cancelled run time to end; its late outcome must not overwrite the Cancelled phase.
  spinFor(100ms);
  EXPECT_EQ(model.phase(), Phase::Cancelled);
  EXPECT_TRUE(service.backend.requests("POST", "/__up").empty());
}

TEST_F(SpeedTestModelTest, StartingAgainClearsTheLastResultAndReplacesARunningTest) {
  model.start();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(model.hasResult());

  service.download = FakeResponse::text(200, std::string(2048, 'x'), "application/octet-stream");
  service.download.stallAfterHeaders = 120s;
  model.start();
  EXPECT_FALSE(model.hasResult());
  ASSERT_TRUE(spinUntil([this] { return model.phase() == Phase::Download; }));
  // The stalled run is replaced; only the new one's outcome counts.
  service.download = FakeResponse::text(200, "quick", "application/octet-stream");
  model.start();
  EXPECT_EQ(model.phase(), Phase::Ping);
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.phase(), Phase::Done);
  EXPECT_TRUE(model.hasResult());
}

TEST_F(SpeedTestModelTest, GaugeReadsTheRoundedFigureOverFiveHundred) {
  struct Case {
    double value;
    int reading;
    double fraction;
  };
  // The fraction comes from the rounded reading and is clamped to 0..1: 249.5 reads 250, and 250 /
  // 500 is 0.5, while 812 stops at 1 and -3 at 0. The reading itself is not clamped.
  for (const Case &c : {Case{0, 0, 0}, Case{249.5, 250, 0.5}, Case{500, 500, 1},
                        Case{812.3, 812, 1}, Case{-3, -3, 0}}) {
    EXPECT_EQ(SpeedTestModel::readingFor(c.value), c.reading) << c.value;
    EXPECT_DOUBLE_EQ(SpeedTestModel::gaugeFractionFor(c.value), c.fraction) << c.value;
  }
}

TEST(SpeedTestModelLifetimeTest, DestroyingThePageMidRunCancelsTheRun) {
  FakeSpeedService service;
  service.download = FakeResponse::text(200, std::string(2048, 'x'), "application/octet-stream");
  service.download.stallAfterHeaders = 120s;
  auto model =
      std::make_unique<SpeedTestModel>(std::make_shared<HttpSpeedTestRunner>(service.endpoint()));
  model->start();
  ASSERT_TRUE(spinUntil([&] { return model->phase() == Phase::Download; }));
  // The run is still suspended in its download here. Spinning on afterwards lets its end arrive
  // with the model gone, and no upload may follow.
  model.reset();
  spinFor(100ms);
  EXPECT_TRUE(service.backend.requests("POST", "/__up").empty());
}

}  // namespace
}  // namespace corvane::speed_test
