#include "client/app/api/corvane_api_transport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace corvane::api {
namespace {

using std::chrono::milliseconds;

bool hasCredentials(const CorvaneHeaders &headers) {
  for (const auto &[name, value] : headers) {
    if (CorvaneApiHeaders::sameName(name, "Authorization") ||
        CorvaneApiHeaders::sameName(name, "X-Device-Credential")) {
      return true;
    }
  }
  return false;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The charset the answer declares; a JSON answer without one is UTF-8, anything else without a
// known one ISO-8859-1.
struct BodyCharset {
  QStringConverter::Encoding encoding = QStringConverter::Latin1;
  std::optional<QByteArray> declared;

  static BodyCharset of(const QByteArray &contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    BodyCharset charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QByteArray parameter = parts[i].trimmed();
      const qsizetype equals = parameter.indexOf('=');
      if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") continue;
      QByteArray value = parameter.mid(equals + 1).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
      }
      charset.declared = value;
    }
    std::optional<QStringConverter::Encoding> encoding;
    if (charset.declared) {
      encoding = QStringConverter::encodingForName(charset.declared->constData());
    }
    charset.encoding = encoding ? *encoding
                       : (!charset.declared && mediaType == "application/json")
                           ? QStringConverter::Utf8
                           : QStringConverter::Latin1;
    return charset;
  }
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Checks a UTF-8 body as it arrives, each piece up to its last whole character, so that only the
// tail is left when the last piece lands: a catalogue of megabytes checked at once held the loop
// for over a millisecond. A text cut where a character starts is valid exactly when both halves
// are. A leading byte-order mark is not checked; the answer drops it, as the decoder would.
class Utf8Check {
 public:
  bool valid() const { return valid_; }

  void advance(std::string_view body) {
    if (!valid_ || (!started_ && body.size() < kByteOrderMark.size())) return;
    begin(body);
    // The last byte that is not a continuation byte starts a character that may be incomplete;
    // a character has at most four bytes, so one lies among the last four unless the text is
    // invalid anyway, which the final check finds.
    std::size_t cut = body.size();
    for (int back = 0; back < 4 && cut > checked_; ++back) {
      --cut;
      if ((static_cast<unsigned char>(body[cut]) & 0xC0) != 0x80) {
        check(body.substr(checked_, cut - checked_), cut);
        return;
      }
    }
  }

  void finish(std::string_view body) {
    if (!valid_) return;
    begin(body);
    check(body.substr(checked_), body.size());
  }

  // Where the text begins, after any byte-order mark.
  static std::size_t textStart(std::string_view body) {
    return body.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  }

 private:
  void begin(std::string_view body) {
    if (started_) return;
    started_ = true;
    checked_ = textStart(body);
  }

  void check(std::string_view piece, std::size_t end) {
    valid_ = simdjson::validate_utf8(piece.data(), piece.size());
    checked_ = end;
  }

  std::size_t checked_ = 0;
  bool started_ = false;
  bool valid_ = true;
};

std::string decodeBody(std::string bytes, const BodyCharset &charset, Utf8Check &check) {
  if (charset.encoding == QStringConverter::Utf8) {
    // Kept as they are, without the round trip through UTF-16: a catalogue of several
    // megabytes held the event loop for tens of milliseconds.
    check.finish(bytes);
    if (!check.valid()) {
      throw CorvaneTransportException(CorvaneTransportException::Kind::body,
                                      "The response body is not valid UTF-8.");
    }
    bytes.erase(0, Utf8Check::textStart(bytes));
    return bytes;
  }
  QStringDecoder decoder(charset.encoding, QStringConverter::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), bytes.size()));
  if (decoder.hasError()) {
    throw CorvaneTransportException(
        CorvaneTransportException::Kind::body,
        "The response body is not valid " +
            (charset.declared ? charset.declared->toStdString() : std::string("text")) + ".");
  }
  return text.toStdString();
}

// Status-derived reply errors still carry an answer; everything else is the exchange failing.
// Qt reports 400 (and 418) as an invalid protocol operation, among its protocol errors.
bool isStatusError(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
         (code >= 401 && code <= 499) || error == QNetworkReply::ProtocolInvalidOperationError;
}

CorvaneTransportException::Kind kindOf(QNetworkReply::NetworkError error) {
  using Kind = CorvaneTransportException::Kind;
  if (error == QNetworkReply::SslHandshakeFailedError) return Kind::tlsHandshake;
  const int code = static_cast<int>(error);
  if (code >= 301 && code <= 399) return Kind::protocol;
  return Kind::connection;
}

struct TransportExchange;

}  // namespace

struct CorvaneApiTransport::State {
  CorvaneApiConfig config;
  CorvaneClientMetadata metadata;
  CorvaneTransportOptions options;
  QPointer<QNetworkAccessManager> network;
  bool closed = false;
  std::set<std::shared_ptr<TransportExchange>> active;
};

namespace {

// The life of one reply: its timers, its cancellation, its body, and the single outcome.
struct TransportExchange : std::enable_shared_from_this<TransportExchange> {
  using Completer = AsyncCompleter<std::shared_ptr<CorvaneApiResponse>>;

  std::weak_ptr<CorvaneApiTransport::State> owner;
  QPointer<QNetworkAccessManager> network;
  QNetworkRequest request;
  QByteArray method;
  QByteArray payload;
  QPointer<QNetworkReply> reply;
  QUrl url;
  // Where the current hop went, for a relative Location.
  QUrl current;
  bool followsRedirects = false;
  int maxRedirects = 0;
  int redirectsLeft = 0;
  std::string display;
  bool credentialed = false;
  std::size_t maxBytes = 0;
  milliseconds requestTimeout{0};
  std::optional<milliseconds> fullResponseTimeout;
  std::shared_ptr<CorvaneClock> clock;

  // Shared, not held by value: the completer gives each waiter a copy, and a body can be
  // megabytes.
  Completer result;
  bool settled = false;
  bool headersArrived = false;
  // The body as the answer will hold it, filled straight from the reply as it arrives, and
  // checked as it goes against the charset its headers declare.
  std::string body;
  std::optional<QByteArray> contentType;
  BodyCharset charset;
  Utf8Check utf8;
  QList<QSslError> sslErrors;
  std::unique_ptr<CorvaneTimer> timer;
  CorvaneCancellationSubscription cancellation;
  std::vector<QMetaObject::Connection> connections;

  void start(const std::optional<CorvaneRequestCancellation> &token) {
    std::weak_ptr<TransportExchange> weak = weak_from_this();
    send();
    if (fullResponseTimeout) {
      armTimer(*fullResponseTimeout, CorvaneTimeoutException::kFullResponseMessage);
    } else {
      armTimer(requestTimeout, "API request to " + display + " timed out after " +
                                   std::to_string(requestTimeout.count()) + " ms.");
    }
    if (token) {
      cancellation = token->onCancelled([weak] {
        if (auto self = weak.lock()) self->failWith(CorvaneRequestCancelled());
      });
    }
  }

  void send() {
    if (method == "GET") {
      reply = network->get(request);
    } else if (method == "HEAD") {
      reply = network->head(request);
    } else {
      reply = network->sendCustomRequest(request, method, payload);
    }
    std::weak_ptr<TransportExchange> weak = weak_from_this();
    auto on = [weak](auto member) {
      return [weak, member](auto &&...args) {
        if (auto self = weak.lock()) (self.get()->*member)(args...);
      };
    };
    QNetworkReply *r = reply;
    connections.push_back(
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, on(&TransportExchange::onHeaders)));
    connections.push_back(
        QObject::connect(r, &QIODevice::readyRead, r, on(&TransportExchange::onReadyRead)));
    connections.push_back(
        QObject::connect(r, &QNetworkReply::finished, r, on(&TransportExchange::onFinished)));
    connections.push_back(
        QObject::connect(r, &QNetworkReply::sslErrors, r, [weak](const QList<QSslError> &errors) {
          if (auto self = weak.lock()) self->sslErrors = errors;
        }));
    connections.push_back(QObject::connect(r, &QObject::destroyed, [weak] {
      if (auto self = weak.lock()) {
        self->reply = nullptr;
        self->failWith(CorvaneTransportException(CorvaneTransportException::Kind::closed,
                                                 "The API client was closed."));
      }
    }));
  }

  void armTimer(milliseconds limit, std::string message) {
    std::weak_ptr<TransportExchange> weak = weak_from_this();
    timer = clock->startTimer(limit, [weak, message] {
      if (auto self = weak.lock()) self->failWith(CorvaneTimeoutException(message));
    });
  }

  void onHeaders() {
    if (settled || headersArrived) return;
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    headersArrived = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > static_cast<qint64>(maxBytes)) {
      failWith(tooLarge());
      return;
    }
    // Room for the whole body at once: growing a buffer of megabytes copies it each time. Only
    // a hint: the body may still turn out shorter or, decompressed, longer. The room past its
    // end lets the JSON decoder read a large body where it lies rather than copy it.
    if (length.isValid() && length.toLongLong() > 0) {
      body.reserve(static_cast<size_t>(length.toLongLong()) + simdjson::SIMDJSON_PADDING);
    }
    if (!fullResponseTimeout) {
      armTimer(requestTimeout, "API response body from " + display + " timed out after " +
                                   std::to_string(requestTimeout.count()) + " ms.");
    }
  }

  void onReadyRead() {
    if (settled) return;
    onHeaders();
    if (settled) return;
    const qint64 available = reply->bytesAvailable();
    if (available <= 0) return;
    if (body.size() + static_cast<std::size_t>(available) > maxBytes) {
      failWith(tooLarge());
      return;
    }
    // Each piece is copied once, into its place, while the rest is still on its way; the loop
    // is idle between pieces, and nothing is left to copy when the last one lands.
    const std::size_t used = body.size();
    body.resize(used + static_cast<std::size_t>(available));
    const qint64 read = reply->read(body.data() + used, available);
    body.resize(used + static_cast<std::size_t>(std::max<qint64>(read, 0)));
    if (!contentType) {
      contentType = reply->rawHeader("Content-Type");
      charset = BodyCharset::of(*contentType);
    }
    if (charset.encoding == QStringConverter::Utf8) utf8.advance(body);
  }

  // Redirects are followed here, one reply per hop, rather than by Qt: under load Qt's own
  // following re-sent hops without a `redirected` signal and ended on a reset reply, so a loop
  // reached the server well past its limit. Returns false when the answer
  // is to be taken as it is.
  bool followRedirect(int statusCode) {
    static constexpr int kFollowed[] = {301, 302, 303, 307, 308};
    if (!followsRedirects ||
        std::find(std::begin(kFollowed), std::end(kFollowed), statusCode) == std::end(kFollowed)) {
      return false;
    }
    const QUrl target = QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
    if (!target.isValid() || target.isEmpty()) return false;
    const QUrl next = current.resolved(target);
    if (!CorvaneApiConfig::isSecureTransportUrl(next)) {
      failWith(CorvaneTransportException(
          CorvaneTransportException::Kind::refused,
          "Refused a redirect from " + display + " to an insecure address."));
      return true;
    }
    if (credentialed && !sameOrigin(url, next)) {
      failWith(
          CorvaneTransportException(CorvaneTransportException::Kind::refused,
                                    "Refused a redirect from " + display + " to another origin."));
      return true;
    }
    if (redirectsLeft <= 0) {
      failWith(CorvaneTransportException(CorvaneTransportException::Kind::protocol,
                                         "The API at " + display + " redirected more than " +
                                             std::to_string(maxRedirects) + " times."));
      return true;
    }
    if (!network) {
      failWith(CorvaneTransportException(CorvaneTransportException::Kind::closed,
                                         "The API client was closed."));
      return true;
    }
    --redirectsLeft;
    for (const QMetaObject::Connection &connection : connections) QObject::disconnect(connection);
    connections.clear();
    reply->deleteLater();
    headersArrived = false;
    body.clear();
    contentType.reset();
    charset = BodyCharset();
    utf8 = Utf8Check();
    sslErrors.clear();
    current = next;
    request.setUrl(next);
    send();
    return true;
  }

  void onFinished() {
    if (settled) return;
    onReadyRead();
    if (settled) return;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isStatusError(error)) {
      std::string message = reply->errorString().toStdString();
      for (const QSslError &sslError : sslErrors) {
        message += "; " + sslError.errorString().toStdString();
      }
      failWith(CorvaneTransportException(kindOf(error), message));
      return;
    }
    const int statusCode = status.toInt();
    if (followRedirect(statusCode)) return;
    if (statusCode < 200 || (statusCode >= 300 && statusCode <= 399)) {
      // A redirect that was not followed (or one past the limit) has no answer in it; taken as
      // one, it read as an empty success.
      failWith(CorvaneTransportException(
          CorvaneTransportException::Kind::protocol,
          "The API at " + display +
              (statusCode >= 300 ? " answered with redirect " + std::to_string(statusCode) +
                                       ", which is not followed for this request."
                                 : " ended with status " + std::to_string(statusCode) +
                                       " after its redirects, which is no answer.")));
      return;
    }
    try {
      auto response = std::make_shared<CorvaneApiResponse>();
      response->statusCode = statusCode;
      // The final answer's headers decide; bytes checked against others are checked again.
      const QByteArray finalType = reply->rawHeader("Content-Type");
      if (contentType != finalType) {
        charset = BodyCharset::of(finalType);
        utf8 = Utf8Check();
      }
      response->body = decodeBody(std::move(body), charset, utf8);
      response->uri = url;
      settle([response = std::move(response)](Completer &out) { out.complete(response); });
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      settle([failure](Completer &out) { out.completeError(failure); });
    }
  }

  CorvaneTransportException tooLarge() const {
    return CorvaneTransportException(
        CorvaneTransportException::Kind::body,
        "The response from " + display + " is larger than " + std::to_string(maxBytes) + " bytes.");
  }

  template <typename Error>
  void failWith(Error error) {
    std::exception_ptr failure = std::make_exception_ptr(std::move(error));
    settle([failure](Completer &out) { out.completeError(failure); });
  }

  // Stops everything first, then hands the outcome over on a later turn of the event loop, so
  // the awaiting code never runs inside a QtNetwork signal.
  template <typename Deliver>
  void settle(Deliver deliver) {
    if (settled) return;
    settled = true;
    std::shared_ptr<TransportExchange> keep = shared_from_this();
    for (const QMetaObject::Connection &connection : connections) QObject::disconnect(connection);
    connections.clear();
    timer.reset();
    cancellation.reset();
    if (reply) {
      if (reply->isRunning()) reply->abort();
      reply->deleteLater();
    }
    if (auto state = owner.lock()) state->active.erase(keep);
    Completer out = result;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [out, deliver = std::move(deliver)]() mutable { deliver(out); }, Qt::QueuedConnection);
  }
};

}  // namespace

CorvaneApiTransport::CorvaneApiTransport(CorvaneApiConfig config, CorvaneClientMetadata metadata,
                                         CorvaneTransportOptions options)
    : state_(std::make_shared<State>(
          State{std::move(config), std::move(metadata), std::move(options), nullptr, false, {}})) {
  state_->network = new QNetworkAccessManager;
}

CorvaneApiTransport::~CorvaneApiTransport() {
  close();
}

const CorvaneApiConfig &CorvaneApiTransport::config() const {
  return state_->config;
}
const CorvaneClientMetadata &CorvaneApiTransport::metadata() const {
  return state_->metadata;
}

void CorvaneApiTransport::close() {
  if (state_->closed) return;
  state_->closed = true;
  const auto active = state_->active;
  for (const auto &exchange : active) {
    exchange->failWith(CorvaneTransportException(CorvaneTransportException::Kind::closed,
                                                 "The API client was closed."));
  }
  // Deleted now, not later, so its connections close with the client; no reply signal is
  // running here, because exchanges hand their outcome over on a later turn of the loop.
  delete state_->network.data();
}

QCoro::Task<CorvaneApiResponse> CorvaneApiTransport::send(CorvaneTransportRequest request) {
  const std::shared_ptr<State> state = state_;
  if (request.cancellation) request.cancellation->throwIfCancelled();
  if (state->closed) {
    throw CorvaneTransportException(CorvaneTransportException::Kind::closed,
                                    "The API client was closed.");
  }
  const QUrl url =
      CorvaneApiConfig::resolveWithBase(request.baseUri, request.path, request.queryParameters);
  const std::string display = CorvaneApiConfig::displayText(url);
  if (!CorvaneApiConfig::isSecureTransportUrl(url)) {
    throw CorvaneTransportException(CorvaneTransportException::Kind::refused,
                                    "Refused to send a request to " + display +
                                        ": plain http is allowed only to this computer.");
  }

  CorvaneHeaders callerHeaders = request.headers;
  QByteArray payload;
  if (request.jsonBody) {
    callerHeaders.emplace_back("Content-Type", "application/json");
    payload = QByteArray::fromStdString(
        request.jsonBody->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  const CorvaneHeaders headers = CorvaneApiHeaders::build(callerHeaders, state->metadata);

  QNetworkRequest networkRequest(url);
  for (const auto &[name, value] : headers) {
    networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  const QByteArray method = QByteArray::fromStdString(request.method).toUpper();
  const bool followsRedirects = method == "GET" || method == "HEAD";
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);

  std::unique_ptr<QNetworkAccessManager> freshNetwork;
  QNetworkAccessManager *network = state->network;
  if (request.freshConnection) {
    freshNetwork.reset(new QNetworkAccessManager);
    network = freshNetwork.get();
  }

  auto exchange = std::make_shared<TransportExchange>();
  exchange->owner = state;
  exchange->network = network;
  exchange->request = std::move(networkRequest);
  exchange->method = method;
  exchange->payload = std::move(payload);
  exchange->url = url;
  exchange->current = url;
  exchange->followsRedirects = followsRedirects;
  exchange->maxRedirects = state->options.maxRedirects;
  exchange->redirectsLeft = state->options.maxRedirects;
  exchange->display = display;
  exchange->credentialed = hasCredentials(headers);
  exchange->maxBytes = state->options.maxResponseBytes;
  exchange->requestTimeout = request.requestTimeout;
  exchange->fullResponseTimeout = request.fullResponseTimeout;
  exchange->clock = state->options.clock;
  state->active.insert(exchange);
  exchange->start(request.cancellation);

  const std::shared_ptr<CorvaneApiResponse> response = co_await exchange->result;
  if (request.cancellation) request.cancellation->throwIfCancelled();
  co_return std::move(*response);
}

}  // namespace corvane::api
