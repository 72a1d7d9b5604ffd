/*
 * Times the download of a given number of bytes and reports how long it took, when the first bytes
 * came and how often it stalled. measure() builds the request, arms the timeout and the cancel
 * hook, starts a DownloadTransfer and awaits its outcome. The reply's signals feed arriving bytes
 * to a DownloadChunkMeter, and reaching the exact count completes the outcome; a refused answer,
 * an early end, a timeout or a cancel completes it with an error. Both ways out of measure() close
 * the transfer.
 */
#include "client/app/home/protocol_test/protocol_test_download.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "client/app/api/async_completer.h"
#include "client/app/api/corvane_idempotency_key.h"

#ifndef CORVANE_SPEED_TEST_URL
// Only a default: the build may define another address, and options.endpoint overrides either at
// run time.
#define CORVANE_SPEED_TEST_URL "https://speed.cloudflare.com/__down"
#endif

namespace corvane::home {
namespace {

std::string failureText(ProtocolTestOutcome outcome, std::int64_t received, std::int64_t expected,
                        const std::optional<int> &status) {
  std::string text = "Download check failed (" + std::string(memberName(outcome)) +
                     "): " + std::to_string(received) + " of " + std::to_string(expected) +
                     " bytes";
  if (status) text += ", HTTP " + std::to_string(*status);
  return text + ".";
}

// A reading outside the range is moved to its nearest limit, so a time below kMinMs is reported as
// kMinMs.
std::int64_t clampMs(std::int64_t ms) {
  return std::clamp(ms, ProtocolTestDownload::kMinMs, ProtocolTestDownload::kMaxMs);
}

// One probe's client, request and running count. Reply handlers hold only a weak reference
// and lock it while they run, so the probe may end (and drop its reference) inside one.
class DownloadTransfer : public std::enable_shared_from_this<DownloadTransfer> {
 public:
  DownloadTransfer(std::int64_t expected, std::function<std::int64_t()> elapsed)
      : expected_(expected), elapsed_(std::move(elapsed)) {}
  ~DownloadTransfer() {
    // Disconnected first, so no handler runs while the manager waits for its deferred deletion.
    for (QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
    // The last reference may go inside one of the reply's signals.
    if (manager_ != nullptr) manager_->deleteLater();
  }

  void start(const QUrl &url) {
    manager_ = new QNetworkAccessManager;
    QNetworkRequest request(url);
    // Redirects are not followed, so a 302 arrives as the answer itself and answerAccepted refuses
    // it. Otherwise the time of a second request would enter the measurement.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A body served from the local cache would say nothing about the network.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Set by hand, so Qt neither asks for compression nor inflates: counted bytes are the
    // transferred bytes.
    request.setRawHeader("accept-encoding", "identity");
    reply_ = manager_->get(request);
    const std::weak_ptr<DownloadTransfer> weak = weak_from_this();
    auto handle = [weak](void (DownloadTransfer::*step)()) {
      return [weak, step] {
        const std::shared_ptr<DownloadTransfer> self = weak.lock();
        // The strong reference keeps the transfer alive through the step even if the probe ends in
        // it. Once the outcome is settled, later signals are ignored.
        if (!self || self->outcome.isCompleted()) return;
        // Tells close() that it was reached from inside a signal, which happens when completing
        // the outcome resumes measure() right away.
        ++self->inReplySignal_;
        try {
          (self.get()->*step)();
        } catch (...) {
          // Nothing may leave a Qt signal: the probe fails with the error instead.
          self->outcome.completeError(std::current_exception());
        }
        --self->inReplySignal_;
      };
    };
    // The manager is the context object, so these connections also end with it.
    connections_[0] = QObject::connect(reply_, &QNetworkReply::metaDataChanged, manager_,
                                       handle(&DownloadTransfer::onMetaData));
    connections_[1] = QObject::connect(reply_, &QNetworkReply::readyRead, manager_,
                                       handle(&DownloadTransfer::onReadyRead));
    connections_[2] = QObject::connect(reply_, &QNetworkReply::finished, manager_,
                                       handle(&DownloadTransfer::onFinished));
  }

  void timeOut() { fail(ProtocolTestOutcome::downloadTimedOut); }

  void cancel() { outcome.completeError(std::make_exception_ptr(api::CorvaneRequestCancelled())); }

  // Drops the client and with it any open connection.
  void close() {
    for (QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
    if (manager_ == nullptr) return;
    // Example: the last bytes arrive, onReadyRead completes the outcome, and measure() calls this
    // while readyRead is still being delivered. Deleting the manager now would destroy the reply
    // under its own signal.
    if (inReplySignal_ > 0) {
      // Inside one of the reply's signals the reply must be left alone until the signal is
      // over: it is aborted right after, and goes with its manager.
      QMetaObject::invokeMethod(
          reply_,
          [reply = reply_] {
            if (reply->isRunning()) reply->abort();
          },
          Qt::QueuedConnection);
      manager_->deleteLater();
    } else {
      // No signal is running, so the manager can go at once and takes the reply, its child, with
      // it.
      delete manager_;
    }
    manager_ = nullptr;
    reply_ = nullptr;
  }

  api::AsyncCompleter<ProtocolTestDownload> outcome;

 private:
  void fail(ProtocolTestOutcome failure) {
    outcome.completeError(std::make_exception_ptr(
        ProtocolTestDownloadFailure(failure, meter_.receivedBytes(), expected_, status_)));
  }

  void readStatus() {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) status_ = status.toInt();
  }

  // False once the answer is refused: anything but a 200, or a declared length above the
  // count asked for.
  bool answerAccepted() {
    // The answer is judged once; headers reported again do not repeat the check.
    if (answerChecked_) return true;
    readStatus();
    // Letting it pass here is not acceptance: answerChecked_ stays false, and onFinished fails a
    // reply that ends without a status.
    if (!status_) return true;  // nothing to judge yet
    answerChecked_ = true;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // With 1000 bytes asked for, a declared 1200 is refused before the body is counted. A declared
    // 800 passes here and ends as incomplete; a missing length passes too.
    if (*status_ != 200 || (length.isValid() && length.toLongLong() > expected_)) {
      fail(ProtocolTestOutcome::downloadUnavailable);
      return false;
    }
    return true;
  }

  // Counts what has arrived as one piece and discards it.
  void takeAvailable() {
    char buffer[16 * 1024];
    std::int64_t length = 0;
    // Drains the buffer before the clock is read: 40 KB waiting is read as 16, 16 and 8 KB but
    // enters the meter as one chunk with one time, so the read size does not shape the timing.
    for (qint64 read; (read = reply_->read(buffer, sizeof buffer)) > 0;) length += read;
    if (length == 0) return;
    meter_.add(length, elapsed_());
    if (meter_.receivedBytes() > expected_) {
      fail(ProtocolTestOutcome::downloadUnavailable);
    } else if (meter_.receivedBytes() == expected_) {
      // The exact count ends the probe at once, without waiting for finished, so a slow close of
      // the connection does not add to it.
      outcome.complete(ProtocolTestDownload::fromMeter(meter_));
    }
  }

  void onMetaData() { answerAccepted(); }

  void onReadyRead() {
    if (answerAccepted()) takeAvailable();
  }

  void onFinished() {
    // Read before any step that can complete the outcome, since completion may run close(), which
    // sets reply_ to null.
    const bool failed = reply_->error() != QNetworkReply::NoError;
    if (!answerAccepted()) return;
    // Bytes may still be buffered when the reply ends. They are counted before judging, as they
    // may be the ones that complete the download.
    if (answerChecked_) takeAvailable();
    if (outcome.isCompleted()) return;
    if (failed) {
      // Socket, TLS and HTTP protocol errors alike: the path broke before or during the body.
      readStatus();
      // Separates a path that gave nothing from one that broke midway: a reset after 0 bytes is
      // unavailable, after 600 of 1000 it is incomplete.
      fail(meter_.receivedBytes() == 0 ? ProtocolTestOutcome::downloadUnavailable
                                       : ProtocolTestOutcome::downloadIncomplete);
      return;
    }
    if (!answerChecked_) {
      fail(ProtocolTestOutcome::downloadUnavailable);
      return;
    }
    // The reply ended without an error but short of the count asked for.
    fail(ProtocolTestOutcome::downloadIncomplete);
  }

  const std::int64_t expected_;
  std::function<std::int64_t()> elapsed_;
  QNetworkAccessManager *manager_ = nullptr;
  QNetworkReply *reply_ = nullptr;
  QMetaObject::Connection connections_[3];
  int inReplySignal_ = 0;
  DownloadChunkMeter meter_;
  std::optional<int> status_;
  bool answerChecked_ = false;
};

}  // namespace

ProtocolTestDownloadFailure::ProtocolTestDownloadFailure(ProtocolTestOutcome failureOutcome,
                                                         std::int64_t receivedBytes,
                                                         std::int64_t expectedBytes,
                                                         std::optional<int> statusCode)
    : std::runtime_error(failureText(failureOutcome, receivedBytes, expectedBytes, statusCode)),
      failureOutcome(failureOutcome),
      receivedBytes(receivedBytes),
      expectedBytes(expectedBytes),
      statusCode(statusCode) {}

// Chunks must come in order of time. With chunks at 100, 150 and 170 + kStallMs, the last gap is
// kStallMs + 20: one stall, with the whole gap added to stallMs_, not just the part above the
// limit. The wait for the first chunk is never a stall.
void DownloadChunkMeter::add(std::int64_t length, std::int64_t elapsedMs) {
  // An empty chunk must not set the first-byte time or shorten the next gap.
  if (length <= 0) return;
  if (!firstByteMs_) {
    firstByteMs_ = elapsedMs;
  } else if (const std::int64_t gap = elapsedMs - lastChunkMs_; gap >= kStallMs) {
    ++stallCount_;
    stallMs_ += gap;
  }
  lastChunkMs_ = elapsedMs;
  received_ += length;
}

ProtocolTestDownload ProtocolTestDownload::fromMeter(const DownloadChunkMeter &meter) {
  ProtocolTestDownload download;
  download.byteCount = meter.receivedBytes();
  // Measured from the start of the elapsed clock to the last chunk, so it includes the wait for
  // the first byte.
  download.durationMs = clampMs(meter.lastChunkMs());
  download.firstByteMs = clampMs(meter.firstByteMs());
  download.stallCount = meter.stallCount();
  download.stallMs = meter.stallMs();
  return download;
}

QUrl ProtocolTestDownload::defaultEndpoint() {
  return QUrl(QStringLiteral(CORVANE_SPEED_TEST_URL));
}

QCoro::Task<ProtocolTestDownload> ProtocolTestDownload::measure(
    std::int64_t bytes, api::CorvaneRequestCancellation cancellation,
    ProtocolTestDownloadOptions options) {
  cancellation.throwIfCancelled();
  const std::shared_ptr<api::CorvaneClock> clock =
      options.clock ? options.clock : cancellation.clock();
  const std::shared_ptr<api::CorvaneRandomSource> random =
      options.random ? options.random : api::CorvaneRandomSource::system();
  std::function<std::int64_t()> elapsed = std::move(options.elapsedMilliseconds);
  if (!elapsed) {
    // Shared, because copies of the function must read the same running stopwatch.
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    elapsed = [stopwatch] { return static_cast<std::int64_t>(stopwatch->elapsed()); };
  }

  QUrl url = options.endpoint.value_or(defaultEndpoint());
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("bytes"), QString::number(bytes));
  // A fresh value per probe makes each address different, so a cache on the way has no stored
  // answer for it.
  query.addQueryItem(
      QStringLiteral("run"),
      QString::fromStdString(api::CorvaneIdempotencyKey::create("probe", *clock, *random)));
  // Replaces the whole query, so parameters already in options.endpoint do not survive.
  url.setQuery(query);

  auto transfer = std::make_shared<DownloadTransfer>(bytes, std::move(elapsed));
  const std::weak_ptr<DownloadTransfer> weak = transfer;
  // Armed before the start, so the limit also covers connecting. The hooks hold the transfer
  // weakly and do nothing once it is gone.
  auto limit = clock->startTimer(options.transferTimeout, [weak] {
    if (auto self = weak.lock()) self->timeOut();
  });
  auto stop = cancellation.onCancelled([weak] {
    if (auto self = weak.lock()) self->cancel();
  });
  transfer->start(url);

  std::exception_ptr error;
  try {
    ProtocolTestDownload download = co_await transfer->outcome;
    transfer->close();
    co_return download;
  } catch (...) {
    error = std::current_exception();
  }
  // The connection is dropped before the error travels on, so a failed probe does not keep loading
  // the path for the next one.
  transfer->close();
  limit.reset();
  stop.reset();
  // A cancel wins over whatever else ended the transfer: if the time limit struck first and the
  // caller cancelled meanwhile, the caller still sees a cancellation, not a failed download.
  if (cancellation.isCancelled()) throw api::CorvaneRequestCancelled();
  std::rethrow_exception(error);
}

}  // namespace corvane::home
