#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/corvane_clock.h"

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace corvane::speed_test {

// A speed-test step that failed: a time-out, a broken or refused connection, an unwanted
// status or an empty answer.
class SpeedTestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by a wait of a client that was closed while it waited.
class SpeedTestClientClosed : public std::runtime_error {
 public:
  SpeedTestClientClosed() : std::runtime_error("Speed-test client closed.") {}
};

class SpeedTestHttpClient;

// One request of the client and what has come back of it so far.
class SpeedTestExchange {
 public:
  // The connection is open and the request has gone out (for an upload: its first bytes).
  bool opened() const { return opened_; }
  // The status line and headers have arrived.
  bool headReceived() const { return status_.has_value(); }
  bool finished() const { return finished_; }
  std::optional<int> status() const { return status_; }
  qint64 bytesSent() const { return bytesSent_; }
  qint64 bytesAvailable() const;
  // What has arrived of the body since the last call.
  QByteArray takeAvailable();
  // The transport failure the request ended with, if any (not an HTTP error status).
  std::optional<std::string> transportError() const { return transportError_; }

 private:
  friend class SpeedTestHttpClient;

  QPointer<QNetworkReply> reply_;
  std::vector<QMetaObject::Connection> connections_;
  bool opened_ = false;
  bool finished_ = false;
  std::optional<int> status_;
  qint64 bytesSent_ = 0;
  qint64 bytesReceived_ = 0;
  std::optional<std::string> transportError_;
};

// The HTTP client of one speed-test run: one connection pool for every request of the run,
// timers on the injected clock, and a forced close that makes whatever waits fail at once.
// Used from the event loop by one run at a time.
class SpeedTestHttpClient : public std::enable_shared_from_this<SpeedTestHttpClient> {
 public:
  using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

  explicit SpeedTestHttpClient(std::shared_ptr<api::CorvaneClock> clock);
  ~SpeedTestHttpClient();
  SpeedTestHttpClient(const SpeedTestHttpClient &) = delete;
  SpeedTestHttpClient &operator=(const SpeedTestHttpClient &) = delete;

  std::shared_ptr<SpeedTestExchange> get(const QUrl &url, const Headers &headers);
  // The body is read as the request goes out; the client takes ownership of it.
  std::shared_ptr<SpeedTestExchange> post(const QUrl &url, const Headers &headers,
                                          std::unique_ptr<QIODevice> body);

  // Resumes when `ready` holds (true) or the limit passed first (false). Throws
  // SpeedTestClientClosed once the client is closed.
  QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::chrono::milliseconds limit);
  // A pause that a close cuts short with SpeedTestClientClosed.
  QCoro::Task<> pause(std::chrono::milliseconds duration);

  // Aborts every open request and drops the connections; later requests fail.
  void close();
  bool isClosed() const { return closed_; }

  api::CorvaneClock &clock() const { return *clock_; }

 private:
  std::shared_ptr<SpeedTestExchange> track(QNetworkReply *reply);
  void wake();

  std::shared_ptr<api::CorvaneClock> clock_;
  QNetworkAccessManager *manager_ = nullptr;
  std::vector<std::shared_ptr<SpeedTestExchange>> exchanges_;
  api::AsyncCompleter<> wake_;
  bool closed_ = false;
};

}  // namespace corvane::speed_test
