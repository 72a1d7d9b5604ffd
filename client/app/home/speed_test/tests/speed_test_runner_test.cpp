/*
 * Checks the speed-test runner from its arithmetic up to whole runs over local HTTP. A run is a
 * coroutine: runTask drives it to its end, while TaskProbe holds it so that a test can move a
 * clock or cancel midway. Scripted stopwatch readings fix the latency figures, and a fake clock
 * makes pauses and timeouts pass without the wait. FakeSpeedService gives the ordinary answers,
 * and RawHttpServer those that break off in the middle of a body. The failure tests check that a
 * failing step ends the run with an exception.
 */
#include "client/app/home/speed_test/speed_test_runner.h"

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/speed_test/testing/speed_test_fixture.h"

namespace corvane::speed_test {
namespace {

using api::testing::FakeClock;
using api::testing::runTask;
using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeSpeedService;
using testing::ScriptedClock;
using testing::spinFor;
using testing::spinUntil;

TEST(SpeedTestFiguresTest, MedianJitterAndThroughput) {
  struct Case {
    std::vector<double> samples;
    double median;
    double jitter;
  };
  // Jitter is the mean step between neighbours in the order measured: 10, 30, 20, 40 gives (20 +
  // 10 + 20) / 3, where sorted samples would give 10. The median does sort, and an even count
  // takes the mean of the middle two, (20 + 30) / 2 = 25. A single sample has no neighbour, so its
  // jitter is 0.
  for (const Case &c : {Case{{42}, 42, 0}, Case{{10, 30, 20, 40}, 25, 50.0 / 3},
                        Case{{5, 1, 3}, 3, 3}, Case{{7, 7, 7, 7, 7}, 7, 0}}) {
    EXPECT_DOUBLE_EQ(median(c.samples), c.median);
    EXPECT_DOUBLE_EQ(jitter(c.samples), c.jitter);
  }
  // Megabits are decimal: 1,250,000 bytes are 10,000,000 bits, so one second gives 10.
  EXPECT_DOUBLE_EQ(mbps(1'250'000, 1s), 10);
  EXPECT_DOUBLE_EQ(mbps(25'165'824, 2'000'000us), 25'165'824 * 8 / 2.0 / 1e6);
  // An elapsed time of zero or less yields 0 instead of an infinite or negative speed.
  EXPECT_DOUBLE_EQ(mbps(1000, 0us), 0);
  EXPECT_DOUBLE_EQ(mbps(1000, -5us), 0);
}

TEST(SpeedTestFiguresTest, RoundsHalvesAwayFromZero) {
  // NaN has no integer value, so it is mapped to 0.
  const std::vector<std::pair<double, std::int64_t>> cases{
      {2.5, 3},      {2.4999, 2}, {-2.5, -3},
      {16.6667, 17}, {0, 0},      {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto &[value, rounded] : cases) EXPECT_EQ(roundFigure(value), rounded) << value;
}

TEST(SpeedTestEndpointTest, PathsOnTheServiceHost) {
  // The base gives its scheme and host; its own path and query must not show up in the addresses.
  const SpeedTestEndpoint endpoint =
      SpeedTestEndpoint::forBaseUrl(QUrl("https://speed.example.net/ignored?x=1"));
  EXPECT_EQ(endpoint.label, "Cloudflare Edge");
  EXPECT_EQ(endpoint.latencyUri.toString(), "https://speed.example.net/__down?bytes=0");
  EXPECT_EQ(endpoint.downloadUri.toString(), "https://speed.example.net/__down");
  EXPECT_EQ(endpoint.uploadUri.toString(), "https://speed.example.net/__up");
  EXPECT_EQ(endpoint.downloadUriForBytes(25'165'824).toString(),
            "https://speed.example.net/__down?bytes=25165824");
  // The query is replaced, not added to.
  SpeedTestEndpoint withQuery = endpoint;
  // This address already carries bytes=0, so appending would leave two values for the same key.
  withQuery.downloadUri = endpoint.latencyUri;
  EXPECT_EQ(withQuery.downloadUriForBytes(7).query(), "bytes=7");

  const SpeedTestEndpoint &cloudflare = SpeedTestEndpoint::cloudflare();
  EXPECT_EQ(cloudflare.label, "Cloudflare Edge");
  EXPECT_EQ(cloudflare.uploadUri.scheme(), "https");
  EXPECT_EQ(cloudflare.uploadUri.path(), "/__up");
}

TEST(SpeedTestPhaseTest, LabelsAndRunningPhases) {
  // Holds a row for each enumerator; a new phase needs its row here, as nothing else in this test
  // would notice it.
  const std::vector<std::tuple<SpeedTestPhase, const char *, bool>> cases{
      {SpeedTestPhase::idle, "readyToTest", false},
      {SpeedTestPhase::ping, "measuringLatency", true},
      {SpeedTestPhase::download, "testingDownload", true},
      {SpeedTestPhase::upload, "testingUpload", true},
      {SpeedTestPhase::done, "testComplete", false},
      {SpeedTestPhase::failed, "testFailed", false},
      {SpeedTestPhase::cancelled, "testStopped", false}};
  for (const auto &[phase, key, running] : cases) {
    EXPECT_EQ(phaseLabelKey(phase), key);
    EXPECT_EQ(isRunningPhase(phase), running) << key;
  }
}

// One call of the progress callback, kept so that order and values can be checked after the run.
struct Progress {
  SpeedTestPhase phase;
  double value;
};

class SpeedTestRunTest : public ::testing::Test {
 protected:
  // Stopwatch readings: the five probes take 10, 30, 20, 40 and 25 ms.
  std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>(
      std::vector<std::int64_t>{0, 10, 100, 130, 200, 220, 300, 340, 400, 425});

  SpeedTestResult run(FakeSpeedService &service, std::vector<Progress> *progress = nullptr) {
    // The task is a member coroutine of this local runner, so it has to finish before the function
    // returns; runTask sees to that within its 20 s.
    HttpSpeedTestRunner runner(service.endpoint(), clock);
    auto token = std::make_shared<SpeedTestCancellation>();
    return runTask(runner.run(token,
                              [progress](SpeedTestPhase phase, double value) {
                                if (progress != nullptr) progress->push_back({phase, value});
                              }),
                   20s);
  }
};

TEST_F(SpeedTestRunTest, MeasuresEveryStepWithTheRequestsTheServiceExpects) {
  FakeSpeedService service;
  // The last probe's answer is refused, so four samples count: 10, 30, 20, 40.
  service.probe = [](int index) {
    return FakeResponse::text(index == 4 ? 503 : 200, "", "application/octet-stream");
  };
  std::vector<Progress> progress;
  const SpeedTestResult result = run(service, &progress);

  EXPECT_EQ(result.latencyMs, 25);
  // This is the figure that shows the refused probe was left out: 50 / 3 rounds to 17, whereas its
  // 25 ms would make it 65 / 4, rounded to 16. The median is 25 either way.
  EXPECT_EQ(result.jitterMs, 17);
  // Past the script each reading adds 1 ms, so the speeds depend on how many readings the
  // transfers take, and no exact figure is expected.
  EXPECT_GT(result.downloadMbps, 0);
  EXPECT_GT(result.uploadMbps, 0);

  const auto probes = service.probes();
  // The refused probe was still sent and is not repeated.
  ASSERT_EQ(probes.size(), 5u);
  for (const auto &probe : probes) {
    EXPECT_EQ(probe.header("cache-control"), "no-store");
    EXPECT_EQ(probe.header("pragma"), "no-cache");
  }
  const auto downloads = service.backend.requests("GET", "/__down");
  // Probes and download share one path: five probes and then the download, which is why back() is
  // the download.
  ASSERT_EQ(downloads.size(), 6u);
  EXPECT_EQ(downloads.back().query, (api::testing::FakeHeaders{{"bytes", "25165824"}}));
  EXPECT_EQ(downloads.back().header("cache-control"), "no-store");

  const auto uploads = service.backend.requests("POST", "/__up");
  ASSERT_EQ(uploads.size(), 1u);
  const auto &upload = uploads.front();
  EXPECT_EQ(upload.header("content-type"), "application/octet-stream");
  // 96 chunks of 65,536 bytes. The length is announced up front.
  EXPECT_EQ(upload.header("content-length"), "6291456");
  EXPECT_FALSE(upload.header("cache-control").has_value());
  ASSERT_EQ(upload.body.size(), 6'291'456u);
  bool patterned = true;
  for (std::size_t i = 0; i < upload.body.size() && patterned; ++i) {
    // The count restarts with each chunk: byte 65,536 is 0 again, where a pattern running on would
    // give 65,536 % 251 = 25. The loop stops at the first mismatch, so a wrong body is reported
    // once.
    patterned = static_cast<unsigned char>(upload.body[i]) == (i % 65'536) % 251;
  }
  EXPECT_TRUE(patterned) << "each 64 KiB chunk counts 0..250 over again";

  // Latency first (0, then the figure), then the transfers, each ending on its figure.
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(progress[0].phase, SpeedTestPhase::ping);
  EXPECT_EQ(progress[0].value, 0);
  EXPECT_EQ(progress[1].phase, SpeedTestPhase::ping);
  EXPECT_EQ(progress[1].value, 25);
  EXPECT_EQ(progress[2].phase, SpeedTestPhase::download);
  EXPECT_EQ(progress[2].value, 0);
  EXPECT_EQ(progress.back().phase, SpeedTestPhase::upload);
  EXPECT_EQ(roundFigure(progress.back().value), result.uploadMbps);
  // The number of reports within a transfer varies with timing, so the end of the download is
  // searched for and not indexed.
  std::size_t lastDownload = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    if (progress[i].phase == SpeedTestPhase::download) lastDownload = i;
  }
  // Progress carries the unrounded figure, the result the rounded one.
  EXPECT_EQ(roundFigure(progress[lastDownload].value), result.downloadMbps);
  // The next entry exists because the list ends on an upload report.
  EXPECT_EQ(progress[lastDownload + 1].phase, SpeedTestPhase::upload);
  EXPECT_EQ(progress[lastDownload + 1].value, 0);
}

TEST_F(SpeedTestRunTest, OneSampleHasNoJitterAndARedirectCountsAsAnAnswer) {
  FakeSpeedService service;
  service.probe = [](int index) {
    // The third probe alone succeeds. Its readings are 200 and 220, hence 20 ms: refused probes
    // use up their pair of readings too.
    return FakeResponse::text(index == 2 ? 200 : 500, "", "application/octet-stream");
  };
  service.download = FakeResponse::text(302, "moved but here", "text/plain");
  const SpeedTestResult result = run(service);
  EXPECT_EQ(result.latencyMs, 20);
  EXPECT_EQ(result.jitterMs, 0);
  // Zero is allowed here: 14 bytes are 112 bits, which over even 1 ms is 0.112 Mbps and rounds to
  // 0.
  EXPECT_GE(result.downloadMbps, 0);
}

TEST(SpeedTestRunFailureTest, EachFailingStepFailsTheRunWithItsMessage) {
  struct Case {
    const char *name;
    std::function<void(FakeSpeedService &)> script;
    std::string message;
  };
  // In the order of the steps, each case leaving the steps before it working. A single refused
  // probe is tolerated, but a run without one sample is not, and a 200 with an empty body counts
  // as a failed download.
  const std::vector<Case> cases{
      {"no probe answered",
       [](FakeSpeedService &s) {
         s.probe = [](int) { return FakeResponse::text(500, "", "text/plain"); };
       },
       "No successful latency samples"},
      {"download refused",
       [](FakeSpeedService &s) { s.download = FakeResponse::text(404, "gone", "text/plain"); },
       "Download failed: HTTP 404"},
      {"empty download",
       [](FakeSpeedService &s) { s.download = FakeResponse::text(200, "", "text/plain"); },
       "Download returned no data"},
      {"upload refused",
       [](FakeSpeedService &s) { s.upload = FakeResponse::text(500, "no", "text/plain"); },
       "Upload failed: HTTP 500"},
  };
  for (const Case &c : cases) {
    FakeSpeedService service;
    c.script(service);
    HttpSpeedTestRunner runner(service.endpoint());
    try {
      // The null callback also shows that a run works without progress reports.
      runTask(runner.run(std::make_shared<SpeedTestCancellation>(), nullptr), 20s);
      ADD_FAILURE() << c.name << ": the run succeeded";
    } catch (const SpeedTestFailure &failure) {
      // The message is compared as well, so a failure from another step does not pass for the
      // expected one.
      EXPECT_EQ(failure.what(), c.message) << c.name;
    }
  }
}

TEST(SpeedTestRunFailureTest, ARefusedConnectionFailsTheRun) {
  QUrl closed;
  {
    // The service lives in this block alone: its address outlives it, and the run connects after
    // the service has gone.
    FakeSpeedService service;
    closed = service.backend.baseUrl("");
  }
  HttpSpeedTestRunner runner(SpeedTestEndpoint::forBaseUrl(closed));
  EXPECT_THROW(runTask(runner.run(std::make_shared<SpeedTestCancellation>(), nullptr), 20s),
               SpeedTestFailure);
}

// A bare HTTP/1.1 server on 127.0.0.1 for answers the fake backend cannot give: each
// request is answered with the raw bytes the case scripts, and the connection is closed
// after an answer that asks for it.
class RawHttpServer {
 public:
  struct Answer {
    QByteArray bytes;
    bool closeAfter = false;
  };
  using Script = std::function<Answer(const QByteArray &method, const QByteArray &target)>;

  // Runs on the event loop of the thread that creates it, so a script may use the test's locals
  // without locking, and answers go out while the test spins that loop.
  explicit RawHttpServer(Script script) : script_(std::move(script)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied.
      while (QTcpSocket *socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { serve(*socket); });
        // Deleted later and not at once, because the socket is still emitting its signal here.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  // The system picks the port during listen(), so it is known once the constructor is through.
  QUrl baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
  }
  const std::vector<QByteArray> &requestLines() const { return requestLines_; }

 private:
  void serve(QTcpSocket &socket) {
    // A request head can arrive in pieces, so what was read is kept per socket until its blank
    // line comes.
    QByteArray &pending = buffers_[&socket];
    pending += socket.readAll();
    // Each blank line ends one request, and a single read may hold several. Heads alone are
    // parsed, which suits requests without a body.
    for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
      const QByteArray line = pending.left(pending.indexOf("\r\n"));
      pending.remove(0, end + 4);
      // Recorded before the script answers, so a request shows up whatever its answer does.
      requestLines_.push_back(line);
      const QList<QByteArray> parts = line.split(' ');
      // For "GET /__down?bytes=0 HTTP/1.1" the script gets "GET" and "/__down?bytes=0"; a missing
      // part comes as an empty array.
      const Answer answer = script_(parts.value(0), parts.value(1));
      socket.write(answer.bytes);
      if (answer.closeAfter) {
        // Qt closes the connection after the written bytes have gone out, so the client gets the
        // whole scripted answer before the hang-up. Requests still in the buffer stay unanswered.
        socket.disconnectFromHost();
        return;
      }
    }
  }

  Script script_;
  QTcpServer server_;
  std::map<QTcpSocket *, QByteArray> buffers_;
  std::vector<QByteArray> requestLines_;
};

TEST(SpeedTestRunFailureTest, AConnectionLostInTheMiddleOfABodyFailsTheRun) {
  const QByteArray emptyAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  // Promises more than it sends, then hangs up.
  const RawHttpServer::Answer cutAnswer{
      "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(4096, 'c'), true};
  struct Case {
    const char *name;
    // True breaks off the probe answers; false lets the probes pass and breaks off the download.
    bool cutProbe;
  };
  for (const Case &c : {Case{"latency probe", true}, Case{"download", false}}) {
    RawHttpServer server([&](const QByteArray &, const QByteArray &target) {
      // The download's target ends in bytes=25165824, so it is not taken for a probe.
      const bool probe = target.endsWith("bytes=0");
      if (probe && !c.cutProbe) return RawHttpServer::Answer{emptyAnswer};
      if (probe || target.contains("bytes=25165824")) return cutAnswer;
      // Reached by a request that is neither probe nor download. An upload would be answered
      // normally and then be caught by the check on the request lines.
      return RawHttpServer::Answer{emptyAnswer, true};
    });
    HttpSpeedTestRunner runner(SpeedTestEndpoint::forBaseUrl(server.baseUrl()));
    try {
      runTask(runner.run(std::make_shared<SpeedTestCancellation>(), nullptr), 20s);
      ADD_FAILURE() << c.name << ": the run succeeded";
    } catch (const SpeedTestFailure &) {
    }
    for (const QByteArray &line : server.requestLines()) {
      // Neither broken step may be followed by an upload.
      EXPECT_FALSE(line.startsWith("POST")) << c.name << ": went on to the upload";
    }
  }
}

// Runs the task to its end, moving the fake clock on by `step` whenever the loop is idle.
template <typename T>
std::chrono::milliseconds driveOnFakeClock(TaskProbe<T> &probe, FakeClock &clock,
                                           std::chrono::milliseconds step,
                                           std::chrono::milliseconds fakeLimit) {
  const auto start = clock.now();
  while (!probe.done() && clock.now() - start < fakeLimit) {
    // Lets the local HTTP exchange happen between two steps of the clock. With too large a step
    // the fake time could run into a timeout before an answer had a chance to arrive.
    probe.runFor(10ms);
    // A finished task gets no further step, so the returned time does not overshoot its end.
    if (!probe.done()) clock.advance(step);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
}

TEST(SpeedTestTimeoutTest, AnAnswerOrChunkThatNeverComesTimesOutAfterEighteenSeconds) {
  struct Case {
    const char *name;
    std::function<void(FakeSpeedService &)> script;
    std::string message;
  };
  const std::vector<Case> cases{
      {"probe answer",
       [](FakeSpeedService &s) {
         s.probe = [](int) {
           FakeResponse held = FakeResponse::text(200, "", "text/plain");
           // A probe without an answer fails the run with its own message; unlike a refused probe
           // it is not skipped.
           held.delayBeforeHeaders = 120s;
           return held;
         };
       },
       "Response timed out"},
      {"download body",
       [](FakeSpeedService &s) {
         s.download = FakeResponse::text(200, "late bytes", "application/octet-stream");
         // The headers do arrive here, so the wait that runs out is the one for body bytes, with a
         // different message.
         s.download.stallAfterHeaders = 120s;
       },
       "Download timed out"},
  };
  for (const Case &c : cases) {
    FakeSpeedService service;
    c.script(service);
    auto clock = std::make_shared<FakeClock>();
    HttpSpeedTestRunner runner(service.endpoint(), clock);
    TaskProbe<SpeedTestResult> probe(
        runner.run(std::make_shared<SpeedTestCancellation>(), nullptr));
    // 18 s take 72 steps of 250 ms. The limit of 60 s leaves room for the probe pauses and still
    // ends the loop if the timeout never fires.
    driveOnFakeClock(probe, *clock, 250ms, 60s);
    // The result can be read from a finished task alone, so a run that hangs stops the test here.
    ASSERT_TRUE(probe.done()) << c.name;
    try {
      probe.result();
      ADD_FAILURE() << c.name << ": the run succeeded";
    } catch (const SpeedTestFailure &failure) {
      EXPECT_EQ(failure.what(), c.message) << c.name;
    }
  }
}

TEST(SpeedTestTimeoutTest, ProbesArePausedBy120Milliseconds) {
  FakeSpeedService service;
  auto clock = std::make_shared<FakeClock>();
  HttpSpeedTestRunner runner(service.endpoint(), clock);
  auto token = std::make_shared<SpeedTestCancellation>();
  TaskProbe<SpeedTestResult> probe(runner.run(token, nullptr));

  ASSERT_TRUE(spinUntil([&] { return service.probes().size() == 1; }));
  // Lets the first answer arrive and the pause begin before the clock moves; a step taken earlier
  // would not count towards it. It also shows that real time alone does not end the pause.
  spinFor(100ms);
  EXPECT_EQ(service.probes().size(), 1u);
  // One millisecond short of the pause: the second probe must not go out yet.
  clock->advance(119ms);
  spinFor(50ms);
  EXPECT_EQ(service.probes().size(), 1u);
  clock->advance(1ms);
  EXPECT_TRUE(spinUntil([&] { return service.probes().size() == 2; }));
  // Ends the run without driving it through the remaining steps.
  token->cancel();
  EXPECT_TRUE(probe.runFor(5s));
}

TEST(SpeedTestCancellationTest, CancellingMidDownloadEndsTheRunAtOnce) {
  FakeSpeedService service;
  service.download = FakeResponse::text(200, std::string(1024, 'x'), "application/octet-stream");
  service.download.stallAfterHeaders = 120s;
  // Declared before the probe, because the callback writes to it for as long as the run is alive.
  std::vector<SpeedTestPhase> phases;
  HttpSpeedTestRunner runner(service.endpoint());
  auto token = std::make_shared<SpeedTestCancellation>();
  TaskProbe<SpeedTestResult> probe(
      runner.run(token, [&phases](SpeedTestPhase phase, double) { phases.push_back(phase); }));
  // Five probes and the download make six, so the run has reached its download.
  ASSERT_TRUE(spinUntil([&] { return service.backend.requests("GET", "/__down").size() == 6; }));
  spinFor(50ms);
  ASSERT_FALSE(probe.done());
  EXPECT_EQ(phases.back(), SpeedTestPhase::download);

  token->cancel();
  // One second is far below the 18 s transfer timeout, so it is the cancellation that ends the
  // run.
  EXPECT_TRUE(probe.runFor(1s));
  // Closing the client makes the pending read fail, yet the run has to report the cancellation and
  // not that failure.
  EXPECT_THROW(probe.result(), SpeedTestCancelledException);
  EXPECT_TRUE(service.backend.requests("POST", "/__up").empty());
  // A second cancel does nothing.
  token->cancel();
  EXPECT_TRUE(token->isCancelled());
}

TEST(SpeedTestCancellationTest, ARunOnACancelledTokenSendsNothing) {
  FakeSpeedService service;
  HttpSpeedTestRunner runner(service.endpoint());
  auto token = std::make_shared<SpeedTestCancellation>();
  token->cancel();
  EXPECT_THROW(runTask(runner.run(token, nullptr), 5s), SpeedTestCancelledException);
  // Leaves time for a stray request to reach the service before the empty list is checked.
  spinFor(20ms);
  EXPECT_TRUE(service.backend.requests().empty());
}

}  // namespace
}  // namespace corvane::speed_test
