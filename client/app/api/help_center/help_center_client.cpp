/*
 * Downloads one JSON document, checks it, turns it into content records and saves the raw JSON for
 * later visits. load() starts a Fetch and suspends on its result. Network signals, the time limit
 * and close() all end in Fetch::settle(), where the first outcome wins and is queued to the event
 * loop, so a load finishes only while that loop runs. State is shared between the client and its
 * running loads, which lets a resumed load see that the client was closed even after it was
 * destroyed.
 */
#include "client/app/api/help_center/help_center_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <set>
#include <utility>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_user_agent.h"
#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

// A 404 or 503 also arrives here as a completed document; load() is what judges the status.
struct FetchedDocument {
  int status = 0;
  QByteArray body;
};

CorvaneTransportException closedError() {
  return CorvaneTransportException(CorvaneTransportException::Kind::closed,
                                   "The help center client was closed.");
}

// One GET: its reply, its time limit, its body, and the single outcome, handed over on a
// later turn of the event loop so the awaiting code never runs inside a QtNetwork signal.
struct Fetch : std::enable_shared_from_this<Fetch> {
  // Becomes null when Qt destroys the reply, so settle() tests it before use.
  QPointer<QNetworkReply> reply;
  std::size_t maxBytes = 0;
  QByteArray body;
  bool settled = false;
  std::unique_ptr<CorvaneTimer> timer;
  std::vector<QMetaObject::Connection> connections;
  AsyncCompleter<FetchedDocument> result;
  std::function<void(Fetch *)> onSettled;

  // The object must already be owned by a shared_ptr and have its reply set. The callbacks hold
  // weak pointers because Fetch itself stores the timer and the connections; strong ones would
  // form a cycle.
  void start(CorvaneClock &clock) {
    std::weak_ptr<Fetch> weak = weak_from_this();
    QNetworkReply *r = reply;
    connections.push_back(QObject::connect(r, &QNetworkReply::metaDataChanged, r, [weak] {
      if (auto self = weak.lock()) self->checkDeclaredLength();
    }));
    connections.push_back(QObject::connect(r, &QIODevice::readyRead, r, [weak] {
      if (auto self = weak.lock()) self->readBody();
    }));
    connections.push_back(QObject::connect(r, &QNetworkReply::finished, r, [weak] {
      if (auto self = weak.lock()) self->finish();
    }));
    // Started once and not renewed by progress, so the limit covers headers and body together.
    timer = clock.startTimer(HelpCenterClient::kTimeout, [weak] {
      if (auto self = weak.lock()) {
        self->fail(CorvaneTimeoutException("Help center request timed out after " +
                                           std::to_string(HelpCenterClient::kTimeout.count()) +
                                           " seconds."));
      }
    });
  }

  // Stops an oversized download before its body is read. A reply without a declared length passes
  // here and is measured in readBody().
  void checkDeclaredLength() {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > static_cast<qint64>(maxBytes)) fail(tooLarge());
  }

  void readBody() {
    if (settled) return;
    body += reply->readAll();
    // A body of exactly maxBytes is accepted: with the default limit 16777216 bytes pass and
    // 16777217 fail.
    if (static_cast<std::size_t>(body.size()) > maxBytes) fail(tooLarge());
  }

  void finish() {
    if (settled) return;
    // Collects what is still buffered. This read can itself exceed the limit and settle the fetch,
    // hence the second check after it.
    readBody();
    if (settled) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer was received, so this is a connection failure rather than a
    // document.
    if (!status.isValid()) {
      fail(CorvaneTransportException(CorvaneTransportException::Kind::connection,
                                     reply->errorString().toStdString()));
      return;
    }
    FetchedDocument document{status.toInt(), body};
    settle([document](AsyncCompleter<FetchedDocument> &out) { out.complete(document); });
  }

  CorvaneTransportException tooLarge() const {
    return CorvaneTransportException(
        CorvaneTransportException::Kind::body,
        "The help center document is larger than " + std::to_string(maxBytes) + " bytes.");
  }

  // A template, so the exception keeps its concrete type and the caller of load() can catch, say,
  // CorvaneTimeoutException.
  template <typename Error>
  void fail(Error error) {
    std::exception_ptr failure = std::make_exception_ptr(std::move(error));
    settle([failure](AsyncCompleter<FetchedDocument> &out) { out.completeError(failure); });
  }

  template <typename Deliver>
  void settle(Deliver deliver) {
    if (settled) return;
    settled = true;
    // onSettled removes the reference held in State::active; this one keeps the object alive until
    // the function returns.
    std::shared_ptr<Fetch> keep = shared_from_this();
    // Disconnected before abort(), which emits finished and would otherwise call back into this
    // object.
    for (const QMetaObject::Connection &connection : connections) QObject::disconnect(connection);
    connections.clear();
    timer.reset();
    if (reply) {
      if (reply->isRunning()) reply->abort();
      // Deferred because this may be running inside one of the reply's own signals.
      reply->deleteLater();
    }
    if (onSettled) onSettled(this);
    // The queued call carries its own completer and outcome, so delivery does not depend on this
    // Fetch.
    AsyncCompleter<FetchedDocument> out = result;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [out, deliver]() mutable { deliver(out); },
        Qt::QueuedConnection);
  }
};

}  // namespace

struct HelpCenterClient::State {
  QPointer<QNetworkAccessManager> network;
  bool closed = false;
  // Holds the fetches that have not settled; close() fails each of them.
  std::set<std::shared_ptr<Fetch>> active;
};

// Members initialize in their declared order: contentUri_ reads options before options_ takes it
// over, and store_ then needs the clock from options_.
HelpCenterClient::HelpCenterClient(CorvaneClientMetadata metadata,
                                   std::shared_ptr<storage::PreferenceStore> preferences,
                                   HelpCenterClientOptions options)
    : metadata_(std::move(metadata)),
      contentUri_(options.contentUri.value_or(defaultContentUri())),
      options_(std::move(options)),
      store_(std::move(preferences), options_.clock),
      state_(std::make_shared<State>()) {
  // Has no parent object; close() deletes it.
  state_->network = new QNetworkAccessManager;
}

HelpCenterClient::~HelpCenterClient() {
  close();
}

QUrl HelpCenterClient::defaultContentUri() {
  QUrl uri;
  uri.setScheme(QStringLiteral("https"));
  uri.setHost(CorvaneApiConfig::productionBaseUri().host());
  uri.setPath(QString::fromLatin1(kContentPath));
  return uri;
}

void HelpCenterClient::close() {
  if (state_->closed) return;
  state_->closed = true;
  // Iterates over a copy because each fail() erases its fetch from state_->active through
  // onSettled. Failing comes before deleting the network manager, so the replies are still there
  // to be aborted.
  const auto active = state_->active;
  for (const auto &fetch : active) fetch->fail(closedError());
  delete state_->network.data();
}

QCoro::Task<HelpCenterContent> HelpCenterClient::load() {
  // A local reference, since the coroutine may resume after the client is gone.
  const std::shared_ptr<State> state = state_;
  if (state->closed) throw closedError();
  if (!CorvaneApiConfig::isSecureTransportUrl(contentUri_)) {
    throw CorvaneTransportException(CorvaneTransportException::Kind::refused,
                                    "Refused to fetch the help center from " +
                                        CorvaneApiConfig::displayText(contentUri_) +
                                        ": plain http is allowed only to this computer.");
  }

  QNetworkRequest request(contentUri_);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("User-Agent", QByteArray::fromStdString(CorvaneUserAgent::build(metadata_)));
  // Manual mode keeps stored cookies out of the request and cookies in the answer from being
  // stored.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Redirects are followed except from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);

  auto fetch = std::make_shared<Fetch>();
  fetch->maxBytes = options_.maxDocumentBytes;
  fetch->reply = state->network->get(request);
  // Weak because State already owns the fetch through active.
  std::weak_ptr<State> owner = state;
  fetch->onSettled = [owner](Fetch *settled) {
    if (auto live = owner.lock()) live->active.erase(settled->shared_from_this());
  };
  // Registered before start(), so an outcome finds the entry to erase.
  state->active.insert(fetch);
  fetch->start(*options_.clock);

  const FetchedDocument document = co_await fetch->result;
  // An answer that arrived just before the client was closed (or destroyed) is dropped: the
  // client's store and options may be gone.
  if (state->closed) throw closedError();
  if (document.status < 200 || document.status > 299) {
    throw HelpCenterException("Help center request failed (" + std::to_string(document.status) +
                              ").");
  }
  Json decoded;
  try {
    // With true as the last argument a parse error is thrown as Json::exception. An empty body
    // with status 200 ends here too.
    decoded = json::ParseBoundedJson<Json>(
        std::string_view(document.body.constData(), static_cast<size_t>(document.body.size())),
        json::kMaxJsonDepth, true);
  } catch (const Json::exception &error) {
    throw CorvaneFormatException(std::string("The help center document is not valid JSON: ") +
                                 error.what());
  }
  if (!decoded.is_object()) throw HelpCenterException("Help center response was not an object.");
  // Content is built before the save, so a throw up to this point leaves the previous copy in
  // place. The raw JSON is stored, and cached() applies the support domain again when it reads it.
  HelpCenterContent content = HelpCenterContent::fromJson(decoded, options_.supportDomain);
  store_.save(decoded);
  co_return content;
}

// Needs no network and does not check closed, so it also works after a failed load.
std::optional<HelpCenterContent> HelpCenterClient::cached() {
  const std::optional<Json> document = store_.content();
  if (!document) return std::nullopt;
  return HelpCenterContent::fromJson(*document, options_.supportDomain);
}

}  // namespace corvane::api
