/*
 * Turns Qt's signal-driven replies into state that coroutines can wait on. Both request methods
 * pass their reply to track(), whose handlers copy what the signals say into an exchange and then
 * call wake(). A coroutine in waitUntil() tests its condition again after each wake, so callers
 * describe the exchange state they need and connect to no signals themselves. Waiters share the
 * one completer in wake_, which is replaced whenever it fires. Closing sets closed_ first and
 * wakes last, so a resumed waiter finds the client already torn down.
 */
#include "client/app/home/speed_test/speed_test_http_client.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvane::speed_test {

qint64 SpeedTestExchange::bytesAvailable() const {
  // reply_ is a QPointer and turns null once Qt deletes the reply, so an exchange kept after
  // close() reports nothing available.
  return reply_ ? reply_->bytesAvailable() : 0;
}

QByteArray SpeedTestExchange::takeAvailable() {
  return reply_ ? reply_->readAll() : QByteArray();
}

SpeedTestHttpClient::SpeedTestHttpClient(std::shared_ptr<api::CorvaneClock> clock)
    : clock_(std::move(clock)), manager_(new QNetworkAccessManager) {
  // Speed figures must not come from a cache or a redirect target chosen by Qt.
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

SpeedTestHttpClient::~SpeedTestHttpClient() {
  close();
}

std::shared_ptr<SpeedTestExchange> SpeedTestHttpClient::get(const QUrl &url,
                                                            const Headers &headers) {
  // After close() manager_ is null, so this check must come before any use of it.
  if (closed_) throw SpeedTestClientClosed();
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // Counted bytes are the bytes on the wire: no compression asked for or inflated.
  request.setRawHeader("accept-encoding", "identity");
  // Set after the defaults: setRawHeader replaces a header of the same name, so the caller's value
  // wins.
  for (const auto &[name, value] : headers) request.setRawHeader(name, value);
  return track(manager_->get(request));
}

std::shared_ptr<SpeedTestExchange> SpeedTestHttpClient::post(const QUrl &url,
                                                             const Headers &headers,
                                                             std::unique_ptr<QIODevice> body) {
  if (closed_) throw SpeedTestClientClosed();
  QNetworkRequest request(url);
  request.setRawHeader("accept-encoding", "identity");
  for (const auto &[name, value] : headers) request.setRawHeader(name, value);
  QIODevice *device = body.release();
  QNetworkReply *reply = manager_->post(request, device);
  // The device has to live as long as Qt may read from it. As a child of the reply it is deleted
  // together with it.
  device->setParent(reply);
  return track(reply);
}

std::shared_ptr<SpeedTestExchange> SpeedTestHttpClient::track(QNetworkReply *reply) {
  auto exchange = std::make_shared<SpeedTestExchange>();
  exchange->reply_ = reply;
  exchanges_.push_back(exchange);
  SpeedTestExchange *raw = exchange.get();
  // The attribute is invalid until a response head exists; status_ then stays empty and
  // headReceived() stays false.
  auto readStatus = [raw, reply] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) raw->status_ = status.toInt();
  };
  // The exchange outlives its reply's signals: replies are disconnected before the client
  // lets go of its exchanges.
  raw->connections_.push_back(
      QObject::connect(reply, &QNetworkReply::requestSent, reply, [this, raw] {
        raw->opened_ = true;
        wake();
      }));
  raw->connections_.push_back(QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                                               [this, raw](qint64 sent, qint64) {
                                                 if (sent > 0) raw->opened_ = true;
                                                 // The maximum keeps the count from going backwards
                                                 // if a later signal carries a smaller figure.
                                                 raw->bytesSent_ = std::max(raw->bytesSent_, sent);
                                                 wake();
                                               }));
  raw->connections_.push_back(
      QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, raw, readStatus] {
        raw->opened_ = true;
        readStatus();
        wake();
      }));
  raw->connections_.push_back(
      QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { wake(); }));
  // No wake here: bytesReceived_ serves only the length check made when the reply finishes.
  raw->connections_.push_back(QObject::connect(
      reply, &QNetworkReply::downloadProgress, reply, [raw](qint64 received, qint64) {
        raw->bytesReceived_ = std::max(raw->bytesReceived_, received);
      }));
  raw->connections_.push_back(
      QObject::connect(reply, &QNetworkReply::finished, reply, [this, raw, reply, readStatus] {
        readStatus();
        // An error status is an answer; a connection that broke, even after the head came
        // in (a body cut short), is a failure.
        const QNetworkReply::NetworkError error = reply->error();
        // Qt numbers connection and proxy errors below ContentAccessDenied. A 404 gives a content
        // error above that bound and has a status, so it is no transport failure; a connection
        // closed by the remote host lies below it and is one even after a 200.
        const bool connectionBroke =
            error != QNetworkReply::NoError &&
            (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
        if (error != QNetworkReply::NoError && (!raw->status_ || connectionBroke)) {
          raw->transportError_ = reply->errorString().toStdString();
        }
        // Depending on when the hang-up is read, the network layer can end a body shorter
        // than its declared length without an error; the length decides.
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // With 1000 bytes declared and 400 received this records a failure. A response without a
        // declared length skips the check.
        if (!raw->transportError_ && error == QNetworkReply::NoError && declared.isValid() &&
            raw->bytesReceived_ < declared.toLongLong()) {
          raw->transportError_ = "Connection closed before the whole body arrived";
        }
        // Set after transportError_, so a waiter woken by the finish sees the reason along with
        // it.
        raw->finished_ = true;
        wake();
      }));
  return exchange;
}

void SpeedTestHttpClient::wake() {
  // The fresh completer goes in before the old one fires. A waiter resumed during complete() may
  // wait again at once and must not pick up the completer that is already done.
  api::AsyncCompleter<> waiter = std::exchange(wake_, api::AsyncCompleter<>());
  waiter.complete();
}

QCoro::Task<bool> SpeedTestHttpClient::waitUntil(std::function<bool()> ready,
                                                 std::chrono::milliseconds limit) {
  auto timedOut = std::make_shared<bool>(false);
  const std::weak_ptr<SpeedTestHttpClient> weak = weak_from_this();
  // The callback holds the client weakly, so a pending timer does not keep it alive, and the flag
  // is shared, so it stays valid whichever side goes first.
  std::unique_ptr<api::CorvaneTimer> timer = clock_->startTimer(limit, [weak, timedOut] {
    *timedOut = true;
    if (auto self = weak.lock()) self->wake();
  });
  for (;;) {
    // The order decides ties: a closed client throws even if the condition holds, and a condition
    // that holds when the limit passes still counts as success.
    if (closed_) throw SpeedTestClientClosed();
    if (ready()) co_return true;
    if (*timedOut) co_return false;
    api::AsyncCompleter<> waiter = wake_;
    co_await waiter;
  }
}

// The condition never holds, so the wait ends by its limit or by the exception of a closed client.
QCoro::Task<> SpeedTestHttpClient::pause(std::chrono::milliseconds duration) {
  const std::function<bool()> never = [] { return false; };
  co_await waitUntil(never, duration);
}

void SpeedTestHttpClient::close() {
  if (closed_) return;
  closed_ = true;
  // Waiters resumed below may drop the last owner of this client.
  const std::shared_ptr<SpeedTestHttpClient> keep =
      weak_from_this().expired() ? nullptr : shared_from_this();
  for (const std::shared_ptr<SpeedTestExchange> &exchange : exchanges_) {
    if (QNetworkReply *reply = exchange->reply_) {
      // abort() emits finished, so the handlers must be cut off first or they would wake waiters
      // halfway through the teardown. An aborted exchange therefore never becomes finished; its
      // waiters learn of the end from closed_.
      for (const QMetaObject::Connection &connection : exchange->connections_) {
        QObject::disconnect(connection);
      }
      reply->abort();
      reply->deleteLater();
    }
  }
  exchanges_.clear();
  // The manager was created without a parent, so nothing else deletes it.
  manager_->deleteLater();
  manager_ = nullptr;
  wake();
}

}  // namespace corvane::speed_test
