/*
 * Measures latency, download and upload, in that order, against one endpoint. run() creates a
 * client for the whole run, registers it with the cancellation token, awaits the three
 * measurements and closes the client whether they succeed or throw. The measurements wait on
 * exchange state through the client's waitUntil() and turn time-outs, broken transfers and
 * unwanted statuses into SpeedTestFailure. Cancelling the token closes the registered client,
 * which makes a pending wait throw; run() then reports any such error as a cancellation.
 */
#include "client/app/home/speed_test/speed_test_runner.h"

#include <QIODevice>
#include <QUrlQuery>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#ifndef CORVANE_SPEED_TEST_BASE_URL
// Used only when the build does not define its own base address.
#define CORVANE_SPEED_TEST_BASE_URL "https://speed.cloudflare.com"
#endif

namespace corvane::speed_test {
namespace {

using Clock = api::CorvaneClock;
using std::chrono::microseconds;

// Conditions handed to waitUntil are named locals throughout: GCC 12 may destroy the
// temporaries of a co_await expression while the awaited task still uses them.

const SpeedTestHttpClient::Headers kNoCacheHeaders{{"cache-control", "no-store"},
                                                   {"pragma", "no-cache"}};

// Measures on the injected clock, which it holds by reference and which must outlive it. Negative
// spans are reported as zero.
class Stopwatch {
 public:
  explicit Stopwatch(const Clock &clock) : clock_(clock), start_(clock.monotonicNow()) {}
  microseconds elapsed() const {
    return std::max(microseconds(0),
                    std::chrono::duration_cast<microseconds>(clock_.monotonicNow() - start_));
  }

 private:
  const Clock &clock_;
  std::chrono::steady_clock::time_point start_;
};

// Redirects are not followed by the client, so a 3xx answer arrives here as it is and is accepted.
// A missing status is not.
bool isAcceptedStatus(const std::optional<int> &status) {
  return status && *status >= 200 && *status <= 399;
}

// Rethrows a transport failure of the exchange as a step failure.
void throwIfBroken(const SpeedTestExchange &exchange) {
  // An HTTP error status passes through here; callers test that separately with
  // isAcceptedStatus().
  if (exchange.transportError()) throw SpeedTestFailure(*exchange.transportError());
}

// Waits until the request is out and its answer's head is in.
QCoro::Task<> awaitHead(SpeedTestHttpClient &client,
                        const std::shared_ptr<SpeedTestExchange> &exchange) {
  // A finish also ends this wait, so a refused connection surfaces with its own error text from
  // throwIfBroken() rather than as a time-out.
  const std::function<bool()> openedReady = [exchange] {
    return exchange->opened() || exchange->headReceived() || exchange->finished();
  };
  const bool opened = co_await client.waitUntil(openedReady, HttpSpeedTestRunner::kOpenTimeout);
  if (!opened) throw SpeedTestFailure("Connection timed out");
  throwIfBroken(*exchange);
  const std::function<bool()> answeredReady = [exchange] {
    return exchange->headReceived() || exchange->finished();
  };
  // This limit starts afresh once the request is open, so the two waits together may last as long
  // as both limits added.
  const bool answered =
      co_await client.waitUntil(answeredReady, HttpSpeedTestRunner::kTransferTimeout);
  if (!answered) throw SpeedTestFailure("Response timed out");
  throwIfBroken(*exchange);
}

// Reads and drops the rest of the body.
QCoro::Task<> drainBody(SpeedTestHttpClient &client,
                        const std::shared_ptr<SpeedTestExchange> &exchange) {
  // The condition has a side effect: each evaluation empties the reply's buffer, so the dropped
  // body does not pile up. It runs on each wake.
  const std::function<bool()> endedReady = [exchange] {
    exchange->takeAvailable();
    return exchange->finished();
  };
  // One wait covers the whole body, so the limit applies to the total time and not to the gaps
  // between pieces.
  const bool ended = co_await client.waitUntil(endedReady, HttpSpeedTestRunner::kTransferTimeout);
  if (!ended) throw SpeedTestFailure("Reading the response timed out");
  throwIfBroken(*exchange);
}

// The upload body: the same 64 KiB pattern (byte i is i modulo 251) over and over, produced
// as the request reads it, so 6 MiB go out without 6 MiB in memory.
class PatternBody : public QIODevice {
 public:
  explicit PatternBody(qint64 size)
      : size_(size), chunk_(HttpSpeedTestRunner::kUploadChunkBytes, 0) {
    // The values run from 0 to 250 and start again, so index 251 holds 0.
    for (int i = 0; i < chunk_.size(); ++i) chunk_[i] = static_cast<char>(i % 251);
    open(QIODevice::ReadOnly);
  }

  // Random access with a known size lets Qt seek in the body instead of treating it as a stream.
  // readData() relies on pos(), which QIODevice keeps for such devices.
  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  // Copies piece by piece, each ending at the request's limit, the pattern's end or the body's
  // end, whichever is nearest. At position 65000 a read of 1000 bytes takes 536 up to the end of
  // the 65536-byte pattern, then 464 from its start. At the end of the body it returns 0.
  qint64 readData(char *data, qint64 maxSize) override {
    qint64 written = 0;
    while (written < maxSize && pos() + written < size_) {
      const qint64 at = pos() + written;
      const qint64 offset = at % chunk_.size();
      const qint64 length =
          std::min({maxSize - written, static_cast<qint64>(chunk_.size()) - offset, size_ - at});
      std::memcpy(data + written, chunk_.constData() + offset, static_cast<std::size_t>(length));
      written += length;
    }
    return written;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  const qint64 size_;
  QByteArray chunk_;
};

}  // namespace

bool isRunningPhase(SpeedTestPhase phase) {
  return phase == SpeedTestPhase::ping || phase == SpeedTestPhase::download ||
         phase == SpeedTestPhase::upload;
}

std::string_view phaseLabelKey(SpeedTestPhase phase) {
  // There is no default case, so a compiler can warn when a new phase is left out; the return
  // after the switch covers values outside the enumeration.
  switch (phase) {
    case SpeedTestPhase::idle:
      return "readyToTest";
    case SpeedTestPhase::ping:
      return "measuringLatency";
    case SpeedTestPhase::download:
      return "testingDownload";
    case SpeedTestPhase::upload:
      return "testingUpload";
    case SpeedTestPhase::done:
      return "testComplete";
    case SpeedTestPhase::failed:
      return "testFailed";
    case SpeedTestPhase::cancelled:
      return "testStopped";
  }
  return "readyToTest";
}

QUrl SpeedTestEndpoint::downloadUriForBytes(std::int64_t bytes) const {
  QUrl url = downloadUri;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("bytes"), QString::number(bytes));
  // Replaces any query already on the address: 1000 bytes gives bytes=1000 and nothing else.
  url.setQuery(query);
  return url;
}

SpeedTestEndpoint SpeedTestEndpoint::forBaseUrl(const QUrl &base, std::string label) {
  // Keeps scheme, host and port of the base, while its path, query and fragment are overwritten. A
  // base ending in /x does not keep the /x.
  auto at = [&base](const char *path, const char *query) {
    QUrl url = base;
    url.setPath(QString::fromLatin1(path));
    url.setQuery(query != nullptr ? QString::fromLatin1(query) : QString());
    url.setFragment(QString());
    return url;
  };
  // The latency address is the download path asking for zero bytes, so a probe times the exchange
  // with next to no transfer.
  return SpeedTestEndpoint{std::move(label), at("/__down", "bytes=0"), at("/__down", nullptr),
                           at("/__up", nullptr)};
}

const SpeedTestEndpoint &SpeedTestEndpoint::cloudflare() {
  static const SpeedTestEndpoint endpoint =
      forBaseUrl(QUrl(QStringLiteral(CORVANE_SPEED_TEST_BASE_URL)));
  return endpoint;
}

void SpeedTestCancellation::attach(const std::shared_ptr<SpeedTestHttpClient> &client) {
  // Covers a token that was cancelled before its run began: the client is closed here, as cancel()
  // will not come round again.
  if (cancelled_) {
    client->close();
    throw SpeedTestCancelledException();
  }
  clients_.insert(client);
}

void SpeedTestCancellation::detach(const std::shared_ptr<SpeedTestHttpClient> &client) {
  clients_.erase(client);
}

void SpeedTestCancellation::cancel() {
  if (cancelled_) return;
  // Set before any client closes, so a run resumed by the closing already sees the token as
  // cancelled.
  cancelled_ = true;
  // The set is moved out first because a resumed run calls detach(), which would otherwise erase
  // from the set during the loop. The local copy also keeps the clients alive until the loop ends.
  const std::set<std::shared_ptr<SpeedTestHttpClient>> clients = std::exchange(clients_, {});
  for (const std::shared_ptr<SpeedTestHttpClient> &client : clients) client->close();
}

void SpeedTestCancellation::throwIfCancelled() const {
  if (cancelled_) throw SpeedTestCancelledException();
}

// Takes its own copy to sort, which leaves the caller's samples in measured order for jitter().
// The samples 30, 10, 20, 40 give (20 + 30) / 2 = 25.
double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  if (samples.size() % 2 == 1) return samples[middle];
  return (samples[middle - 1] + samples[middle]) / 2;
}

// The mean absolute difference between neighbours, so order matters: 20, 26, 23 gives (6 + 3) / 2
// = 4.5. Fewer than two samples have no neighbours and give 0.
double jitter(const std::vector<double> &samples) {
  if (samples.size() < 2) return 0;
  double sum = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) sum += std::abs(samples[i] - samples[i - 1]);
  return sum / static_cast<double>(samples.size() - 1);
}

double mbps(std::int64_t bytes, std::chrono::microseconds elapsed) {
  const double seconds = static_cast<double>(elapsed.count()) / 1'000'000;
  // Prevents a division by zero when no time has passed on the clock. For scale, 12,500,000 bytes
  // in one second make 100 Mbps.
  if (!(seconds > 0)) return 0;
  return static_cast<double>(bytes) * 8 / seconds / 1'000'000;
}

// Halves round away from zero, so 2.5 becomes 3. Non-finite values become 0 because converting
// them to an integer is undefined.
std::int64_t roundFigure(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::round(value));
}

HttpSpeedTestRunner::HttpSpeedTestRunner(SpeedTestEndpoint endpoint,
                                         std::shared_ptr<api::CorvaneClock> clock)
    : endpoint_(std::move(endpoint)), clock_(std::move(clock)) {}

// One runner can serve several runs, since run() is const and keeps its client and results local
// to the call.
std::shared_ptr<HttpSpeedTestRunner> HttpSpeedTestRunner::shared() {
  static const std::shared_ptr<HttpSpeedTestRunner> runner =
      std::make_shared<HttpSpeedTestRunner>(SpeedTestEndpoint::cloudflare());
  return runner;
}

QCoro::Task<SpeedTestResult> HttpSpeedTestRunner::run(
    std::shared_ptr<SpeedTestCancellation> cancellation, Progress onProgress) const {
  auto client = std::make_shared<SpeedTestHttpClient>(clock_);
  // Stands outside the try block: if the token is already cancelled, attach() closes the client
  // itself and its exception goes straight to the caller.
  cancellation->attach(client);
  // Lets the measurements report without testing for an empty callback. The reference stays valid
  // because the parameter lives in this coroutine's frame.
  const Progress report = [&onProgress](SpeedTestPhase phase, double value) {
    if (onProgress) onProgress(phase, value);
  };

  SpeedTestResult result;
  // The exception is stored so that the cleanup after the block is written once and runs for
  // success and failure alike.
  std::exception_ptr error;
  try {
    cancellation->throwIfCancelled();
    report(SpeedTestPhase::ping, 0);
    const std::vector<double> samples = co_await measureLatency(*client, *cancellation);
    result.latencyMs = roundFigure(median(samples));
    result.jitterMs = roundFigure(jitter(samples));
    cancellation->throwIfCancelled();
    report(SpeedTestPhase::ping, static_cast<double>(result.latencyMs));
    report(SpeedTestPhase::download, 0);
    result.downloadMbps = roundFigure(co_await measureDownload(*client, report, *cancellation));
    report(SpeedTestPhase::upload, 0);
    result.uploadMbps = roundFigure(co_await measureUpload(*client, report, *cancellation));
  } catch (...) {
    error = std::current_exception();
  }
  // After a cancellation both calls do nothing, as the token has already dropped the client and
  // closed it.
  cancellation->detach(client);
  client->close();
  if (error) {
    // Whatever broke once the token fired broke because of it.
    if (cancellation->isCancelled()) throw SpeedTestCancelledException();
    std::rethrow_exception(error);
  }
  co_return result;
}

QCoro::Task<std::vector<double>> HttpSpeedTestRunner::measureLatency(
    SpeedTestHttpClient &client, const SpeedTestCancellation &token) const {
  std::vector<double> samples;
  for (int probe = 0; probe < kLatencyProbes; ++probe) {
    // Starts before the request, so a probe that has to open a connection includes that time.
    // Taking the median in run() limits the weight of one such slow sample.
    const Stopwatch stopwatch(client.clock());
    token.throwIfCancelled();
    const std::shared_ptr<SpeedTestExchange> exchange =
        client.get(endpoint_.latencyUri, kNoCacheHeaders);
    co_await awaitHead(client, exchange);
    // The body is read to its end before the time is taken, and the next probe starts only after
    // this exchange has finished.
    co_await drainBody(client, exchange);
    token.throwIfCancelled();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(stopwatch.elapsed());
    // An unwanted status merely loses this sample, whereas a time-out or broken connection has
    // already ended the run by throwing.
    if (isAcceptedStatus(exchange->status())) {
      // Whole milliseconds are cut off, so a probe of 0.4 ms would count as 0; the floor records
      // it as 1.
      samples.push_back(static_cast<double>(std::max<std::int64_t>(1, elapsedMs.count())));
    }
    if (probe + 1 < kLatencyProbes) co_await client.pause(kProbePause);
  }
  if (samples.empty()) throw SpeedTestFailure("No successful latency samples");
  co_return samples;
}

QCoro::Task<double> HttpSpeedTestRunner::measureDownload(SpeedTestHttpClient &client,
                                                         const Progress &onProgress,
                                                         const SpeedTestCancellation &token) const {
  const std::shared_ptr<SpeedTestExchange> exchange =
      client.get(endpoint_.downloadUriForBytes(kDownloadBytes), kNoCacheHeaders);
  token.throwIfCancelled();
  co_await awaitHead(client, exchange);
  if (!isAcceptedStatus(exchange->status())) {
    throw SpeedTestFailure("Download failed: HTTP " +
                           std::to_string(exchange->status().value_or(0)));
  }

  // Started once the head is in, so connecting and waiting for the answer do not lower the
  // download figure.
  const Stopwatch stopwatch(client.clock());
  std::int64_t bytes = 0;
  microseconds lastReport(0);
  for (;;) {
    const std::function<bool()> movedReady = [exchange] {
      return exchange->bytesAvailable() > 0 || exchange->finished();
    };
    // The limit restarts for each piece, so it bounds a stall and not the whole download.
    const bool moved = co_await client.waitUntil(movedReady, kTransferTimeout);
    if (!moved) throw SpeedTestFailure("Download timed out");
    const QByteArray chunk = exchange->takeAvailable();
    if (!chunk.isEmpty()) {
      token.throwIfCancelled();
      bytes += chunk.size();
      const microseconds now = stopwatch.elapsed();
      // lastReport starts at zero, so the first figure is held back until a full interval has
      // passed.
      if (now - lastReport >= kProgressInterval) {
        onProgress(SpeedTestPhase::download, mbps(bytes, now));
        lastReport = now;
      }
    }
    // The reply can finish with data still buffered, so the loop ends only when both hold;
    // stopping on the finish alone could lose the tail.
    if (exchange->finished() && exchange->bytesAvailable() == 0) break;
  }
  // Checked before a figure is formed, so a body cut short fails the run instead of yielding a
  // speed.
  throwIfBroken(*exchange);
  const microseconds elapsed = stopwatch.elapsed();
  if (bytes == 0) throw SpeedTestFailure("Download returned no data");
  const double figure = mbps(bytes, elapsed);
  onProgress(SpeedTestPhase::download, figure);
  co_return figure;
}

QCoro::Task<double> HttpSpeedTestRunner::measureUpload(SpeedTestHttpClient &client,
                                                       const Progress &onProgress,
                                                       const SpeedTestCancellation &token) const {
  token.throwIfCancelled();
  // Unlike the download, this starts before the request is made, so connecting counts towards the
  // upload time.
  const Stopwatch stopwatch(client.clock());
  const std::shared_ptr<SpeedTestExchange> exchange =
      client.post(endpoint_.uploadUri,
                  {{"content-type", "application/octet-stream"},
                   {"content-length", QByteArray::number(static_cast<qint64>(kUploadBytes))}},
                  std::make_unique<PatternBody>(kUploadBytes));

  const std::function<bool()> openedReady = [exchange] {
    return exchange->opened() || exchange->finished();
  };
  const bool opened = co_await client.waitUntil(openedReady, kOpenTimeout);
  if (!opened) throw SpeedTestFailure("Connection timed out");
  microseconds lastReport(0);
  qint64 seen = 0;
  // An early answer or a finish also ends the loop, since the server need not take the whole body
  // and the sent count might then never reach the full size.
  while (exchange->bytesSent() < kUploadBytes && !exchange->headReceived() &&
         !exchange->finished()) {
    // seen is captured by value, so the condition is rebuilt on each pass to wait for bytes beyond
    // the latest count.
    const std::function<bool()> movedReady = [exchange, seen] {
      return exchange->bytesSent() > seen || exchange->headReceived() || exchange->finished();
    };
    const bool moved = co_await client.waitUntil(movedReady, kTransferTimeout);
    if (!moved) throw SpeedTestFailure("Upload timed out");
    token.throwIfCancelled();
    seen = exchange->bytesSent();
    const microseconds now = stopwatch.elapsed();
    if (now - lastReport >= kProgressInterval) {
      onProgress(SpeedTestPhase::upload, mbps(seen, now));
      lastReport = now;
    }
  }
  throwIfBroken(*exchange);
  const std::function<bool()> answeredReady = [exchange] {
    return exchange->headReceived() || exchange->finished();
  };
  const bool answered = co_await client.waitUntil(answeredReady, kTransferTimeout);
  if (!answered) throw SpeedTestFailure("Response timed out");
  // Finishing the answer first means that the elapsed time below includes the server's response
  // and not just the sending.
  co_await drainBody(client, exchange);
  token.throwIfCancelled();
  const microseconds elapsed = stopwatch.elapsed();
  if (!isAcceptedStatus(exchange->status())) {
    throw SpeedTestFailure("Upload failed: HTTP " + std::to_string(exchange->status().value_or(0)));
  }
  // A server may answer before it has read the whole body; only what went out counts.
  const double figure =
      mbps(std::min<qint64>(std::max(exchange->bytesSent(), qint64(0)), kUploadBytes), elapsed);
  // Sent 6 MiB (6,291,456 bytes) in 2 seconds, this comes to about 25.2 Mbps. It is reported
  // without regard to the interval, so the last progress value equals the returned one.
  onProgress(SpeedTestPhase::upload, figure);
  co_return figure;
}

}  // namespace corvane::speed_test
