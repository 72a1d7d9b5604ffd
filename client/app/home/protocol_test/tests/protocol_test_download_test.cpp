/*
 * Checks the timed download that measures a protocol, from counting pieces to the outcome reported
 * on failure. The meter is tested alone with given times; the other tests run the probe against
 * local servers, either a fake backend with scripted answers or a bare socket server that controls
 * when each piece leaves. In the scripted runs the probe's own time reading triggers the next
 * piece, so counting and sending move in lockstep. The transfer limit runs on a fake clock that
 * moves only when a test advances it.
 */
#include "client/app/home/protocol_test/protocol_test_download.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/protocol_test/tests/report_fixtures.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::CorvaneRequestCancellation;
using api::CorvaneRequestCancelled;
using api::testing::FakeBackend;
using api::testing::FakeClock;
using api::testing::FakeResponse;
using api::testing::TaskProbe;
using testing::CountingRandomSource;

TEST(DownloadChunkMeterTest, GapsOfASecondOrMoreBetweenPiecesAreStalls) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // length, elapsed ms
    ProtocolTestDownload measured;
  };
  // Results read as bytes, duration, first byte time, number of stalls and total stalled time. In
  // "stalls add up" the gaps are 1500, 100 and 3000 ms, so two stalls make 4500. The wait for the
  // first byte is never a stall, and an empty piece moves neither the first byte time nor the
  // start of the next gap: 3000 to 3500 is a gap of 500.
  const std::vector<Case> cases = {
      {"one piece", {{100, 250}}, {100, 250, 250, 0, 0}},
      {"999 ms is no stall", {{10, 5}, {10, 1'004}}, {20, 1'004, 5, 0, 0}},
      {"1000 ms is a stall", {{10, 5}, {10, 1'005}}, {20, 1'005, 5, 1, 1'000}},
      {"stalls add up", {{10, 0}, {10, 1'500}, {10, 1'600}, {10, 4'600}}, {40, 4'600, 1, 2, 4'500}},
      {"empty pieces are ignored",
       {{0, 0}, {10, 3'000}, {0, 9'000}, {10, 3'500}},
       {20, 3'500, 3'000, 0, 0}},
      // Times are clamped to 1..60000 ms; the stall figures are not.
      {"a first byte at 0 ms reads as 1 ms", {{10, 0}, {10, 0}}, {20, 1, 1, 0, 0}},
      {"a minute and more reads as 60000 ms",
       {{10, 59'000}, {10, 70'000}},
       {20, 60'000, 59'000, 1, 11'000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DownloadChunkMeter meter;
    for (const auto &[length, elapsed] : c.pieces) meter.add(length, elapsed);
    EXPECT_EQ(ProtocolTestDownload::fromMeter(meter), c.measured);
  }
}

// A bare HTTP server on 127.0.0.1, on the test's own event loop, for answers the fake backend
// cannot script: it sends `head` with the first piece once a request has arrived, and every
// later piece only when told (from the probe's clock callback, once the probe has counted
// the piece before), so each piece arrives on its own. After the last piece it closes the
// connection or keeps it open.
class PieceServer {
 public:
  // With `close`, a body without a declared length ends when the connection does. With `keepOpen`,
  // the probe has to finish by its byte count, its limit or a cancellation.
  enum class End { close, keepOpen };

  PieceServer(std::string head, std::vector<std::string> pieces, End end)
      : head_(std::move(head)), pieces_(std::move(pieces)), end_(end) {
    // No port is given, so the system picks a free one and url() has to ask for it afterwards.
    if (!server_.listen(QHostAddress::LocalHost)) throw std::runtime_error("no loopback port");
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
  }

  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/__down").arg(server_.serverPort()));
  }
  int connections() const { return connections_; }
  const std::string &lastRequest() const { return request_; }

  // Called once when the request is complete and then from the probe's time callback. With
  // `close`, the connection ends in the same call that writes the last piece; Qt still sends what
  // is waiting to be written. With `keepOpen`, calls after the last piece do nothing.
  void next() {
    if (socket_ == nullptr) return;
    if (next_ < pieces_.size()) {
      socket_->write(pieces_[next_].data(), static_cast<qint64>(pieces_[next_].size()));
      ++next_;
    }
    if (next_ == pieces_.size() && end_ == End::close) socket_->disconnectFromHost();
  }

 private:
  // A new connection restarts the pieces and the recorded request, so next() serves only the
  // latest one. The sockets are children of `server_`, which deletes them, so `socket_` is never
  // deleted here.
  void accept() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
      ++connections_;
      socket_ = socket;
      next_ = 0;
      request_.clear();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Taken before the new data is added, so the answer goes out just once: on the read that
        // brings the blank line ending the request headers. A request split over several reads is
        // simply collected until then.
        const bool complete = request_.find("\r\n\r\n") != std::string::npos;
        request_ += socket->readAll().toStdString();
        if (complete || request_.find("\r\n\r\n") == std::string::npos) return;
        socket->write(head_.data(), static_cast<qint64>(head_.size()));
        next();
      });
    }
  }

  QTcpServer server_;
  std::string head_;
  std::vector<std::string> pieces_;
  End end_;
  QTcpSocket *socket_ = nullptr;
  std::size_t next_ = 0;
  int connections_ = 0;
  std::string request_;
};

// Without a length the client cannot tell from the headers that a body is too long or too short,
// so the probe has to find out by counting.
std::string okHead(std::optional<std::size_t> contentLength) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (contentLength) {
    head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
  } else {
    head += "Connection: close\r\n";
  }
  return head + "\r\n";
}

class ProtocolTestDownloadTest : public ::testing::Test {
 protected:
  // A probe that ends inside one of its reply's signals leaves its client to the event loop;
  // dropping it before the backend stops spares the backend a wait for the idle connection.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  FakeBackend backend;

  // Leaves the time callback and the transfer limit at their defaults. The limit still runs on the
  // fixture's fake clock, so it cannot expire during a slow test run.
  ProtocolTestDownloadOptions options(QUrl endpoint) {
    ProtocolTestDownloadOptions options;
    options.endpoint = std::move(endpoint);
    options.clock = clock;
    options.random = random;
    return options;
  }

  // Elapsed times answered in turn (the last one repeating); each answer lets `server` send
  // its next piece.
  std::function<std::int64_t()> scriptedElapsed(std::vector<std::int64_t> times,
                                                PieceServer *server = nullptr) {
    // The position comes from the fixture's `elapsedCalls`, not from the callback, so a test that
    // makes a second script has to reset that count first. `times` must not be empty, since size()
    // - 1 would wrap around. `server` is a plain pointer, so tests declare the server before the
    // probe that uses it.
    return [this, times = std::move(times), server] {
      const std::int64_t t = times[std::min(elapsedCalls, times.size() - 1)];
      ++elapsedCalls;
      if (server != nullptr) server->next();
      return t;
    };
  }

  // Spins the event loop until `ready` holds; fails the test after a few seconds.
  template <typename T>
  void runUntil(TaskProbe<T> &probe, const std::function<bool()> &ready) {
    // At most 500 rounds of 10 ms, about five seconds of real time; the fake clock does not move.
    // ASSERT_TRUE returns from this helper only, which is why it has to return void.
    for (int i = 0; i < 500 && !ready(); ++i) probe.runFor(10ms);
    ASSERT_TRUE(ready());
  }

  // Returns a value, so it cannot use the ASSERT macros and records failures with ADD_FAILURE
  // instead. The result then returned has a `passed` outcome and counts of -1, which no test
  // expects.
  static ProtocolTestDownloadFailure failureOf(TaskProbe<ProtocolTestDownload> &probe) {
    try {
      probe.result();
    } catch (const ProtocolTestDownloadFailure &failure) {
      return failure;
    } catch (const std::exception &error) {
      ADD_FAILURE() << "unexpected error: " << error.what();
    }
    ADD_FAILURE() << "the probe did not fail";
    return ProtocolTestDownloadFailure(ProtocolTestOutcome::passed, -1, -1, std::nullopt);
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Shared by all probes of a test, so each run id continues the byte sequence where the last one
  // stopped.
  std::shared_ptr<CountingRandomSource> random = std::make_shared<CountingRandomSource>();
  // Takes `clock` when constructed, so it has to stay declared below it.
  CorvaneRequestCancellation cancellation{clock};
  // The probe reads the time once for each piece it counts, so this also tells a test how many
  // pieces have been counted.
  std::size_t elapsedCalls = 0;
};

TEST_F(ProtocolTestDownloadTest, DownloadsTheExactCountUncompressedWithAFreshRunId) {
  backend.on("GET", "/__down",
             FakeResponse::text(200, std::string(262'144, 'x'), "application/octet-stream"));
  QUrl withQuery = backend.baseUrl("/__down");
  // Both parameters have to be gone from the request: the probe replaces the endpoint's query with
  // its own byte count and run id.
  withQuery.setQuery(QStringLiteral("bytes=1&keep=no"));
  ProtocolTestDownloadOptions first = options(withQuery);
  first.elapsedMilliseconds = [] { return std::int64_t{0}; };
  const ProtocolTestDownload measured =
      api::testing::runTask(ProtocolTestDownload::measure(262'144, cancellation, first));
  // All readings are 0, so the duration and the first byte time are both raised to 1 ms.
  EXPECT_EQ(measured, (ProtocolTestDownload{262'144, 1, 1, 0, 0}));

  // The default stopwatch: times from the probe's start.
  const ProtocolTestDownload timed = api::testing::runTask(
      ProtocolTestDownload::measure(262'144, cancellation, options(backend.baseUrl("/__down"))));
  // Real time is measured here, so only the lower bound and the order of the two times can be
  // checked.
  EXPECT_EQ(timed.byteCount, 262'144);
  EXPECT_GE(timed.firstByteMs, 1);
  EXPECT_LE(timed.firstByteMs, timed.durationMs);

  const auto requests = backend.requests("GET", "/__down");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query,
            (api::testing::FakeHeaders{{"bytes", "262144"},
                                       {"run", "probe-1700000000000-b0b1b2b3b4b5b6b7"}}));
  // The time part is unchanged because the fake clock stood still; the random part alone tells the
  // two runs apart.
  EXPECT_EQ(requests[1].query[1].second, "probe-1700000000000-b8b9babbbcbdbebf");
}

TEST_F(ProtocolTestDownloadTest, AnswersThatAreNotTheBytesAskedForAreUnavailable) {
  FakeResponse redirect = FakeResponse::text(302, "moved");
  redirect.headers = {{"Location", backend.baseUrl("/elsewhere").toString().toStdString()}};
  backend.on("GET", "/moved", redirect);
  // Serves exactly the 400 bytes asked for, so a probe that followed the redirect would pass and
  // be noticed.
  backend.on("GET", "/elsewhere", FakeResponse::text(200, std::string(400, 'x')));
  backend.on("GET", "/missing", FakeResponse::text(404, "not here"));
  backend.on("GET", "/long", FakeResponse::text(200, std::string(401, 'x')));
  backend.on("GET", "/failing", FakeResponse::json(503, R"({"detail":"busy"})"));
  struct Case {
    const char *path;
    std::optional<int> status;
  };
  const std::vector<Case> cases = {
      {"/moved", 302}, {"/missing", 404}, {"/long", 200}, {"/failing", 503}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    TaskProbe<ProtocolTestDownload> probe(
        ProtocolTestDownload::measure(400, cancellation, options(backend.baseUrl(c.path))));
    ASSERT_TRUE(probe.runFor(5s));
    const ProtocolTestDownloadFailure failure = failureOf(probe);
    EXPECT_EQ(failure.failureOutcome, ProtocolTestOutcome::downloadUnavailable);
    EXPECT_EQ(failure.statusCode, c.status);
    // No bytes count as received even for /long, which answers 200 with one byte too many. An
    // oversized body without a declared length is different: there the bytes are counted until
    // they exceed the request.
    EXPECT_EQ(failure.receivedBytes, 0);
    EXPECT_EQ(failure.expectedBytes, 400);
  }
  // Redirects are not followed.
  EXPECT_TRUE(backend.requests("GET", "/elsewhere").empty());
}

TEST_F(ProtocolTestDownloadTest, PausesBetweenPiecesAreCountedFromTheProbesClock) {
  PieceServer server(
      okHead(400),
      {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c'), std::string(100, 'd')},
      PieceServer::End::keepOpen);
  ProtocolTestDownloadOptions stalled = options(server.url());
  // 999 ms, then 1000 ms and 3000 ms between pieces.
  stalled.elapsedMilliseconds = scriptedElapsed({5, 1'004, 2'004, 5'004}, &server);
  TaskProbe<ProtocolTestDownload> probe(
      ProtocolTestDownload::measure(400, cancellation, std::move(stalled)));
  ASSERT_TRUE(probe.runFor(5s));
  EXPECT_EQ(probe.result(), (ProtocolTestDownload{400, 5'004, 5, 2, 4'000}));
  // Four pieces, four readings: the end of the body does not read the time again.
  EXPECT_EQ(elapsedCalls, 4u);
  // Checked here: the fake backend drops the header before it records a request.
  EXPECT_NE(server.lastRequest().find("accept-encoding: identity\r\n"), std::string::npos)
      << server.lastRequest();
}

TEST_F(ProtocolTestDownloadTest, LongTransfersReportAtMostAMinute) {
  // No length is declared and the connection stays open, so the probe can only finish by reaching
  // the 200 bytes it asked for.
  PieceServer server(okHead(std::nullopt), {std::string(100, 'a'), std::string(100, 'b')},
                     PieceServer::End::keepOpen);
  ProtocolTestDownloadOptions slow = options(server.url());
  slow.transferTimeout = 2min;
  slow.elapsedMilliseconds = scriptedElapsed({0, 70'000}, &server);
  TaskProbe<ProtocolTestDownload> probe(
      ProtocolTestDownload::measure(200, cancellation, std::move(slow)));
  ASSERT_TRUE(probe.runFor(5s));
  // The duration is cut to 60000 ms and the first byte raised from 0 to 1, but the stall keeps the
  // full 70000 ms between the two readings.
  EXPECT_EQ(probe.result(), (ProtocolTestDownload{200, 60'000, 1, 1, 70'000}));
}

TEST_F(ProtocolTestDownloadTest, BodiesThatEndEarlyOrRunOverFail) {
  struct Case {
    const char *name;
    std::string head;
    std::vector<std::string> pieces;
    ProtocolTestOutcome outcome;
    std::int64_t received;
    std::optional<int> status;
  };
  // What arrived decides the outcome: too few bytes are incomplete, while too many or none at all
  // are unavailable. In the first case 300 and 200 bytes make 500, past the 400 asked for, and the
  // whole 500 is reported. A status is present only if a valid HTTP head was received.
  const std::vector<Case> cases = {
      {"more bytes than asked for, without a declared length",
       okHead(std::nullopt),
       {std::string(300, 'a'), std::string(200, 'b')},
       ProtocolTestOutcome::downloadUnavailable,
       500,
       200},
      {"the body ends early",
       okHead(std::nullopt),
       {std::string(100, 'a')},
       ProtocolTestOutcome::downloadIncomplete,
       100,
       200},
      {"the connection drops after some bytes",
       okHead(400),
       {std::string(100, 'a')},
       ProtocolTestOutcome::downloadIncomplete,
       100,
       200},
      {"the connection drops before any byte",
       "",
       {},
       ProtocolTestOutcome::downloadUnavailable,
       0,
       std::nullopt},
      {"not HTTP",
       "garbage\r\n\r\n",
       {},
       ProtocolTestOutcome::downloadUnavailable,
       0,
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts share this count, so each case has to start again from the first time.
    elapsedCalls = 0;
    PieceServer server(c.head, c.pieces, PieceServer::End::close);
    ProtocolTestDownloadOptions broken = options(server.url());
    broken.elapsedMilliseconds = scriptedElapsed({10, 20, 30}, &server);
    TaskProbe<ProtocolTestDownload> probe(
        ProtocolTestDownload::measure(400, cancellation, std::move(broken)));
    ASSERT_TRUE(probe.runFor(5s));
    const ProtocolTestDownloadFailure failure = failureOf(probe);
    EXPECT_EQ(failure.failureOutcome, c.outcome);
    EXPECT_EQ(failure.receivedBytes, c.received);
    EXPECT_EQ(failure.expectedBytes, 400);
    EXPECT_EQ(failure.statusCode, c.status);
  }
}

TEST_F(ProtocolTestDownloadTest, BrokenPathsBeforeAnyAnswerAreUnavailable) {
  FakeBackend tls(FakeBackend::Scheme::https);  // a certificate nobody trusts
  // Exactly the 10 bytes asked for, so only the rejected certificate can make this probe fail.
  tls.on("GET", "/__down", FakeResponse::text(200, std::string(10, 'x')));
  QUrl closed;
  {
    // Listening for a moment yields a port that was free. The listener is gone at the end of the
    // block, so connecting there is refused.
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
    closed = QUrl(QStringLiteral("http://127.0.0.1:%1/__down").arg(unused.serverPort()));
  }
  for (const QUrl &endpoint : {tls.baseUrl("/__down"), closed}) {
    SCOPED_TRACE(endpoint.toString().toStdString());
    TaskProbe<ProtocolTestDownload> probe(
        ProtocolTestDownload::measure(10, cancellation, options(endpoint)));
    ASSERT_TRUE(probe.runFor(5s));
    const ProtocolTestDownloadFailure failure = failureOf(probe);
    EXPECT_EQ(failure.failureOutcome, ProtocolTestOutcome::downloadUnavailable);
    EXPECT_EQ(failure.receivedBytes, 0);
    EXPECT_EQ(failure.statusCode, std::nullopt);
  }
}

TEST_F(ProtocolTestDownloadTest, TransferThatOutlastsItsLimitTimesOut) {
  FakeResponse held = FakeResponse::text(200, std::string(10, 'x'));
  // The headers are held back far longer than the limit, so the probe is still waiting for any
  // answer when time runs out.
  held.delayBeforeHeaders = 1h;
  backend.on("GET", "/__down", held);
  TaskProbe<ProtocolTestDownload> waiting(
      ProtocolTestDownload::measure(10, cancellation, options(backend.baseUrl("/__down"))));
  // The request has to reach the backend first, or the test would not show a limit that expires
  // while waiting for an answer.
  runUntil(waiting, [&] { return !backend.requests().empty(); });
  // One millisecond short of the default limit of 30 seconds. The next advance reaches it exactly
  // and ends the probe at once, without the event loop.
  clock->advance(29'999ms);
  waiting.runFor(20ms);
  EXPECT_FALSE(waiting.done());
  clock->advance(1ms);
  ASSERT_TRUE(waiting.done());
  ProtocolTestDownloadFailure failure = failureOf(waiting);
  EXPECT_EQ(failure.failureOutcome, ProtocolTestOutcome::downloadTimedOut);
  EXPECT_EQ(failure.receivedBytes, 0);
  EXPECT_EQ(failure.statusCode, std::nullopt);
  // The expired limit leaves no timer behind on the clock.
  EXPECT_EQ(clock->pendingTimers(), 0u);

  // Mid-body, the limit keeps what arrived and the status seen.
  PieceServer server(okHead(400), {std::string(100, 'a')}, PieceServer::End::keepOpen);
  ProtocolTestDownloadOptions slow = options(server.url());
  slow.transferTimeout = 10s;
  slow.elapsedMilliseconds = scriptedElapsed({10});
  TaskProbe<ProtocolTestDownload> stalled(
      ProtocolTestDownload::measure(400, cancellation, std::move(slow)));
  // Waits until the 100 bytes have been counted. Advancing the clock earlier could end the probe
  // with nothing received and no status.
  runUntil(stalled, [&] { return elapsedCalls == 1; });
  clock->advance(10s);
  ASSERT_TRUE(stalled.done());
  failure = failureOf(stalled);
  EXPECT_EQ(failure.failureOutcome, ProtocolTestOutcome::downloadTimedOut);
  EXPECT_EQ(failure.receivedBytes, 100);
  EXPECT_EQ(failure.statusCode, 200);
}

TEST_F(ProtocolTestDownloadTest, CancellationEndsTheProbeWhateverElseHappens) {
  PieceServer server(okHead(400), {std::string(100, 'a'), std::string(400, 'b')},
                     PieceServer::End::keepOpen);

  // Already cancelled: nothing is sent.
  CorvaneRequestCancellation cancelled(clock);
  // Cancelled before the probe starts, so the task is already finished when measure returns.
  cancelled.cancel();
  TaskProbe<ProtocolTestDownload> early(
      ProtocolTestDownload::measure(400, cancelled, options(server.url())));
  ASSERT_TRUE(early.done());
  EXPECT_THROW(early.result(), CorvaneRequestCancelled);
  EXPECT_EQ(server.connections(), 0);

  // Cancelled while waiting for the body: at once, and the time limit is dropped.
  ProtocolTestDownloadOptions waitingOptions = options(server.url());
  // No server is passed to the script, so the second piece is never sent and the probe stays in
  // the middle of the body.
  waitingOptions.elapsedMilliseconds = scriptedElapsed({10});
  TaskProbe<ProtocolTestDownload> waiting(
      ProtocolTestDownload::measure(400, cancellation, std::move(waitingOptions)));
  runUntil(waiting, [&] { return elapsedCalls == 1; });
  cancellation.cancel();
  // Checked without running the event loop: cancel() itself has to end the probe.
  ASSERT_TRUE(waiting.done());
  EXPECT_THROW(waiting.result(), CorvaneRequestCancelled);
  EXPECT_EQ(clock->pendingTimers(), 0u);

  // Cancelled while a piece that overruns the count is counted.
  CorvaneRequestCancellation overrun(clock);
  elapsedCalls = 0;
  PieceServer second(okHead(std::nullopt), {std::string(100, 'a'), std::string(400, 'b')},
                     PieceServer::End::keepOpen);
  ProtocolTestDownloadOptions overrunOptions = options(second.url());
  auto script = scriptedElapsed({10, 20}, &second);
  overrunOptions.elapsedMilliseconds = [&, script]() mutable {
    // Runs before script() raises the count, so 1 means the second reading. The 400 bytes being
    // counted then would make 500 and fail as unavailable, but the cancellation has to win over
    // that outcome.
    if (elapsedCalls == 1) overrun.cancel();
    return script();
  };
  TaskProbe<ProtocolTestDownload> overrunning(
      ProtocolTestDownload::measure(400, overrun, std::move(overrunOptions)));
  ASSERT_TRUE(overrunning.runFor(5s));
  EXPECT_THROW(overrunning.result(), CorvaneRequestCancelled);
}

TEST_F(ProtocolTestDownloadTest, UnexpectedErrorsPassThroughUnchanged) {
  PieceServer server(okHead(400), {std::string(100, 'a')}, PieceServer::End::keepOpen);
  ProtocolTestDownloadOptions failing = options(server.url());
  // Throws while the first piece is being counted. The error has to reach the caller with its own
  // type, not as a ProtocolTestDownloadFailure, and the limit's timer still has to be removed.
  failing.elapsedMilliseconds = []() -> std::int64_t { throw std::logic_error("clock broke"); };
  TaskProbe<ProtocolTestDownload> probe(
      ProtocolTestDownload::measure(400, cancellation, std::move(failing)));
  ASSERT_TRUE(probe.runFor(5s));
  EXPECT_THROW(probe.result(), std::logic_error);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

// The host only has to be present, so it can change without touching this test, while the https
// scheme and the path are fixed.
TEST(ProtocolTestDownloadEndpointTest, DefaultEndpointIsTheSpeedTestDownloadPath) {
  const QUrl endpoint = ProtocolTestDownload::defaultEndpoint();
  EXPECT_EQ(endpoint.scheme(), "https");
  EXPECT_EQ(endpoint.path(), "/__down");
  EXPECT_FALSE(endpoint.host().isEmpty());
}

}  // namespace
}  // namespace corvane::home
