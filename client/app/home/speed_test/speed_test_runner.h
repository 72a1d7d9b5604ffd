#pragma once

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/corvane_clock.h"
#include "client/app/home/speed_test/speed_test_http_client.h"

namespace corvane::speed_test {

enum class SpeedTestPhase { idle, ping, download, upload, done, failed, cancelled };

bool isRunningPhase(SpeedTestPhase phase);
// The catalogue key of the phase's status line ("readyToTest", "measuringLatency", ...).
std::string_view phaseLabelKey(SpeedTestPhase phase);

struct SpeedTestResult {
  std::int64_t latencyMs = 0;
  std::int64_t jitterMs = 0;
  std::int64_t downloadMbps = 0;
  std::int64_t uploadMbps = 0;

  friend bool operator==(const SpeedTestResult &, const SpeedTestResult &) = default;
};

// Where a run measures: the latency probe, the download and the upload addresses.
struct SpeedTestEndpoint {
  std::string label;
  QUrl latencyUri;
  QUrl downloadUri;
  QUrl uploadUri;

  // The download address asking for exactly that many bytes.
  QUrl downloadUriForBytes(std::int64_t bytes) const;

  // The service's paths on the given scheme and host ("https://speed.example").
  static SpeedTestEndpoint forBaseUrl(const QUrl &base, std::string label = "Cloudflare Edge");
  // The public service the build names.
  static const SpeedTestEndpoint &cloudflare();
};

// Raised by a run that noticed its cancellation.
class SpeedTestCancelledException : public std::runtime_error {
 public:
  SpeedTestCancelledException() : std::runtime_error("Speed test cancelled.") {}
};

// The stop signal of one run: cancelling closes every client registered with it, so any
// request or wait of the run fails at once.
class SpeedTestCancellation {
 public:
  bool isCancelled() const { return cancelled_; }
  // Registers the client; when already cancelled, closes it and throws.
  void attach(const std::shared_ptr<SpeedTestHttpClient> &client);
  void detach(const std::shared_ptr<SpeedTestHttpClient> &client);
  void cancel();
  void throwIfCancelled() const;

 private:
  bool cancelled_ = false;
  std::set<std::shared_ptr<SpeedTestHttpClient>> clients_;
};

// Figures of a run, in the unit of the samples.
double median(std::vector<double> samples);
double jitter(const std::vector<double> &samples);
double mbps(std::int64_t bytes, std::chrono::microseconds elapsed);
// Halves away from zero.
std::int64_t roundFigure(double value);

// Measures latency, jitter, download and upload throughput against one endpoint. Holds no
// state of a run, so one instance serves every page.
class HttpSpeedTestRunner {
 public:
  using Progress = std::function<void(SpeedTestPhase phase, double value)>;

  static constexpr int kLatencyProbes = 5;
  static constexpr std::chrono::milliseconds kProbePause{120};
  static constexpr std::chrono::milliseconds kOpenTimeout{6'000};
  static constexpr std::chrono::milliseconds kTransferTimeout{18'000};
  static constexpr std::chrono::microseconds kProgressInterval{220'000};
  static constexpr std::int64_t kDownloadBytes = 25'165'824;
  static constexpr std::int64_t kUploadBytes = 6'291'456;
  static constexpr std::int64_t kUploadChunkBytes = 65'536;

  explicit HttpSpeedTestRunner(
      SpeedTestEndpoint endpoint,
      std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system());

  // The process-wide runner on the build's endpoint and the system clock.
  static std::shared_ptr<HttpSpeedTestRunner> shared();

  const SpeedTestEndpoint &endpoint() const { return endpoint_; }

  // Fails with SpeedTestCancelledException once the token is cancelled, otherwise with the
  // failure of the step that failed.
  QCoro::Task<SpeedTestResult> run(std::shared_ptr<SpeedTestCancellation> cancellation,
                                   Progress onProgress) const;

  QCoro::Task<std::vector<double>> measureLatency(SpeedTestHttpClient &client,
                                                  const SpeedTestCancellation &token) const;
  QCoro::Task<double> measureDownload(SpeedTestHttpClient &client, const Progress &onProgress,
                                      const SpeedTestCancellation &token) const;
  QCoro::Task<double> measureUpload(SpeedTestHttpClient &client, const Progress &onProgress,
                                    const SpeedTestCancellation &token) const;

 private:
  SpeedTestEndpoint endpoint_;
  std::shared_ptr<api::CorvaneClock> clock_;
};

}  // namespace corvane::speed_test
