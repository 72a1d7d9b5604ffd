/*
 * Runs one bounded GET as a coroutine. The reply's signals, a timer and the cancellation token
 * share one Exchange, and each of them can end the wait on it. The code after the wait then
 * chooses between the body, none and a cancellation, and takes the network objects apart.
 */
#include "client/app/api/control_plane/plain_text_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

#include "client/app/api/async_completer.h"

namespace corvane::api {
namespace {

struct Exchange {
  std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
  QNetworkReply *reply = nullptr;
  QByteArray body;
  bool rejected = false;
  AsyncCompleter<> ended;

  void reject() {
    // Set before the abort, because abort() emits finished, which ends the wait, and the code
    // after the wait must already see the rejection.
    rejected = true;
    if (reply && reply->isRunning()) reply->abort();
    ended.complete();
  }
};

}  // namespace

QCoro::Task<std::optional<std::string>> fetchPlainText(QUrl url,
                                                       CorvaneRequestCancellation cancellation,
                                                       std::shared_ptr<CorvaneClock> clock,
                                                       std::chrono::milliseconds limit,
                                                       std::size_t maxBytes) {
  cancellation.throwIfCancelled();
  auto exchange = std::make_shared<Exchange>();
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "text/plain");
  // A redirect then arrives as its own 3xx status and fails the test for 200 below.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  exchange->reply = exchange->manager->get(request);
  QNetworkReply *reply = exchange->reply;
  const qsizetype cap = static_cast<qsizetype>(maxBytes);

  QObject::connect(reply, &QNetworkReply::metaDataChanged, [exchange, cap] {
    // An answer that declares no length passes here and is held to the cap by the readyRead
    // handler.
    const QVariant length = exchange->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) exchange->reject();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, [exchange, cap] {
    if (exchange->rejected) return;
    // Never hold more than the cap, whatever the server sends.
    exchange->body += exchange->reply->read(cap + 1 - exchange->body.size());
    // One byte past the cap is enough to prove a body too long: with a cap of 10 and 8 bytes held,
    // up to 3 are read, and 11 rejects.
    if (exchange->body.size() > cap) exchange->reject();
  });
  QObject::connect(reply, &QNetworkReply::finished, [exchange] { exchange->ended.complete(); });

  bool cancelled = false;
  const auto timer = clock->startTimer(limit, [exchange] { exchange->reject(); });
  const auto subscription = cancellation.onCancelled([exchange, &cancelled] {
    cancelled = true;
    exchange->reject();
  });
  co_await exchange->ended;

  std::optional<std::string> result;
  if (!exchange->rejected && reply->error() == QNetworkReply::NoError &&
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
    // Takes what readyRead left behind, again up to one byte past the cap, so the size test below
    // still works.
    exchange->body += reply->read(cap + 1 - exchange->body.size());
    bool ascii = exchange->body.size() <= cap;
    for (const char c : exchange->body) ascii = ascii && static_cast<unsigned char>(c) <= 127;
    if (ascii) result = exchange->body.toStdString();
  }
  // The reply is the manager's child and goes with it.
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  if (reply->isRunning()) reply->abort();
  // If one of the reply's signals resumed this coroutine, deleting the manager at once would
  // destroy the sender during its own emission; deleteLater waits for the event loop.
  exchange->manager.release()->deleteLater();
  if (cancelled) throw CorvaneRequestCancelled();
  co_return result;
}

}  // namespace corvane::api
