#pragma once

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/protocol_test/protocol_test_outcome.h"

namespace corvane::home {

// A download check that did not deliver its bytes, with the outcome the protocol test records.
class ProtocolTestDownloadFailure : public std::runtime_error {
 public:
  ProtocolTestDownloadFailure(ProtocolTestOutcome failureOutcome, std::int64_t receivedBytes,
                              std::int64_t expectedBytes, std::optional<int> statusCode);

  ProtocolTestOutcome failureOutcome;
  std::int64_t receivedBytes;
  std::int64_t expectedBytes;
  std::optional<int> statusCode;
};

struct ProtocolTestDownloadOptions {
  // The speed-test service's download address by default; its query is replaced.
  std::optional<QUrl> endpoint;
  std::chrono::milliseconds transferTimeout{30'000};
  // Milliseconds since the probe started; a stopwatch started with the probe by default.
  std::function<std::int64_t()> elapsedMilliseconds;
  // For the time limit and the run ids; the cancellation's clock by default.
  std::shared_ptr<api::CorvaneClock> clock;
  std::shared_ptr<api::CorvaneRandomSource> random;
};

// Adds up the pieces of one download as they arrive: the first byte's time, the last
// piece's time and the pauses of a second or more between pieces.
class DownloadChunkMeter {
 public:
  static constexpr std::int64_t kStallMs = 1000;

  // One piece of `length` bytes received `elapsedMs` after the probe started; empty ones
  // are ignored.
  void add(std::int64_t length, std::int64_t elapsedMs);

  std::int64_t receivedBytes() const { return received_; }
  bool hasFirstByte() const { return firstByteMs_.has_value(); }
  std::int64_t firstByteMs() const { return firstByteMs_.value_or(0); }
  std::int64_t lastChunkMs() const { return lastChunkMs_; }
  std::int64_t stallCount() const { return stallCount_; }
  std::int64_t stallMs() const { return stallMs_; }

 private:
  std::int64_t received_ = 0;
  std::optional<std::int64_t> firstByteMs_;
  std::int64_t lastChunkMs_ = 0;
  std::int64_t stallCount_ = 0;
  std::int64_t stallMs_ = 0;
};

// One download check of an exact number of bytes over whatever path is active.
struct ProtocolTestDownload {
  static constexpr std::int64_t kMinMs = 1;
  static constexpr std::int64_t kMaxMs = 60'000;

  std::int64_t byteCount = 0;
  // From the probe's start (before the connection opens) to the last piece, 1..60000.
  std::int64_t durationMs = 0;
  // From the probe's start to the first non-empty piece, 1..60000.
  std::int64_t firstByteMs = 0;
  std::int64_t stallCount = 0;
  std::int64_t stallMs = 0;

  bool operator==(const ProtocolTestDownload &) const = default;

  // The measurement of a finished meter, times clamped.
  static ProtocolTestDownload fromMeter(const DownloadChunkMeter &meter);

  // The speed-test address the build was made with.
  static QUrl defaultEndpoint();

  // GETs `bytes` bytes (no redirects, no compression) on a client of its own and measures
  // them. Fails with ProtocolTestDownloadFailure, with CorvaneRequestCancelled once the
  // cancellation has fired (whatever else happened), or with an unexpected error unchanged.
  static QCoro::Task<ProtocolTestDownload> measure(std::int64_t bytes,
                                                   api::CorvaneRequestCancellation cancellation,
                                                   ProtocolTestDownloadOptions options = {});
};

}  // namespace corvane::home
