/*
 * Runs the transport against real HTTP servers on the loopback address and checks what it sends,
 * what it returns and how it fails. A test scripts answers with backend.on(), builds a request,
 * lets send() run the exchange to its end, and then reads what the server saw from
 * backend.requests(). Tests that must act in mid-exchange hold the task in a TaskProbe and run it
 * for a while at a time. RawServer stands in where the answer has to break the rules of HTTP.
 * Failures arrive as exceptions, and the kind of a CorvaneTransportException tells the causes
 * apart.
 */
#include "client/app/api/corvane_api_transport.h"

#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/api/corvane_user_agent.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;
using testing::FakeResponse;
using ::testing::HasSubstr;
using testing::runTask;

// The package name is empty on purpose: the header test relies on it to see that the package
// header is left out and the User-Agent says "unknown".
CorvaneClientMetadata testMetadata() {
  return CorvaneClientMetadata::fromPackageInfo({"CorvaneVPN", "", "2.4.1", "57"},
                                                {"10.0.19045", "x64", "en_US", "6.4.2", 4});
}

class TransportTest : public ::testing::Test {
 protected:
  // No fallbacks are given and the base isn't production, so the backend is the one address in the
  // list.
  CorvaneApiConfig config() const {
    return CorvaneApiConfig::fromSettings(CorvaneApiConfig::addressText(backend.baseUrl()), "");
  }

  // Builds a new transport and drops the previous one, so a reference from an earlier call no
  // longer holds. A test that needs special options must call this before its first send().
  CorvaneApiTransport &transport(CorvaneTransportOptions options = {}) {
    transport_ =
        std::make_unique<CorvaneApiTransport>(config(), testMetadata(), std::move(options));
    return *transport_;
  }

  CorvaneTransportRequest request(std::string method, std::string path) const {
    CorvaneTransportRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    // baseUrl() already carries the /api/v1 prefix, so a path such as "/me" is served by the route
    // "/api/v1/me".
    request.baseUri = backend.baseUrl();
    // Shorter than the 5 s that send() gives the whole task, so an exchange that hangs ends by the
    // transport's own limit first.
    request.requestTimeout = 2s;
    return request;
  }

  CorvaneApiResponse send(CorvaneTransportRequest request) {
    // Made on first use and then kept, so later sends in a test share one transport and its
    // connections. After close() the closed one is used again, which CloseEndsExchangesInFlight
    // depends on.
    if (!transport_) transport();
    return runTask(transport_->send(std::move(request)), 5s);
  }

  // Declared first: the client side goes away before the server.
  FakeBackend backend;
  std::unique_ptr<CorvaneApiTransport> transport_;
};

TEST_F(TransportTest, SendsExactlyTheStandardHeaders) {
  backend.on("GET", "/api/v1/access/summary", FakeResponse::json(200, R"({"ok":true})"));
  CorvaneTransportRequest get = request("GET", "/access/summary");
  // The line break in the first value has to become a blank, and the header with a blank value
  // must not be sent at all.
  get.headers = {{"X-Note", "first\r\nsecond"}, {"X-Empty", " "}, {"Authorization", "Bearer t"}};
  const CorvaneApiResponse response = send(get);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(CorvaneApiConfig::addressText(response.uri),
            CorvaneApiConfig::addressText(backend.baseUrl()) + "/access/summary");

  const auto received = backend.requests("GET", "/api/v1/access/summary");
  ASSERT_EQ(received.size(), 1u);
  const auto &seen = received.front();
  EXPECT_EQ(seen.header("User-Agent"),
            "CorvaneVPN/2.4.1+57 (package=unknown; os=windows; os_version=10.0.19045; "
            "arch=windows_x64; locale=en_US; mode=release; processors=4) Vantor/6.4.2");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  const std::vector<std::pair<std::string, std::string>> corvane{
      {"X-Corvane-Client", "CorvaneVPN"},     {"X-Corvane-App-Version", "2.4.1"},
      {"X-Corvane-App-Build", "57"},          {"X-Corvane-Platform", "windows"},
      {"X-Corvane-OS-Version", "10.0.19045"}, {"X-Corvane-CPU-ABI", "windows_x64"},
      {"X-Corvane-Locale", "en_US"},          {"X-Corvane-Vantor", "6.4.2"},
      {"X-Corvane-Build-Mode", "release"},    {"X-Corvane-Processors", "4"}};
  for (const auto &[name, value] : corvane) EXPECT_EQ(seen.header(name), value) << name;
  // Counts what really arrived, so an X-Corvane header that isn't in the list above fails the test
  // too, which looking up known names would miss.
  std::size_t corvaneCount = 0;
  for (const auto &[name, value] : seen.headers) {
    if (QString::fromStdString(name).startsWith("x-corvane-", Qt::CaseInsensitive)) ++corvaneCount;
  }
  EXPECT_EQ(corvaneCount, corvane.size()) << "the empty package header must not be sent";
  EXPECT_EQ(seen.headerCount("X-Corvane-Package"), 0u);
  EXPECT_EQ(seen.header("X-Note"), "first second");
  EXPECT_EQ(seen.headerCount("X-Empty"), 0u);
  EXPECT_EQ(seen.header("Authorization"), "Bearer t");
  // A GET without a JSON body must not claim a content type.
  EXPECT_EQ(seen.headerCount("Content-Type"), 0u);
  EXPECT_EQ(seen.headerCount("Cookie"), 0u);
}

TEST_F(TransportTest, PostCarriesJsonAndItsIdempotencyKey) {
  backend.on("POST", "/api/v1/guest/bootstrap", FakeResponse::json(201, "{}"));
  // Lower case on purpose: the method has to reach the server as POST.
  CorvaneTransportRequest post = request("post", "/guest/bootstrap");
  // ordered_json keeps the order of insertion, where plain json would sort a_first to the front.
  // The body must also carry the é as UTF-8 and not as an escape.
  post.jsonBody = nlohmann::ordered_json{{"z_last", 1}, {"a_first", "é"}};
  post.headers = {{"X-Idempotency-Key", CorvaneIdempotencyKey::create("guest-bootstrap")}};
  EXPECT_EQ(send(post).statusCode, 201);
  // at() throws if the request never arrived, where operator[] would read past the end.
  const auto seen = backend.requests("POST", "/api/v1/guest/bootstrap").at(0);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, R"({"z_last":1,"a_first":"é"})");
  const QRegularExpression keyForm(QStringLiteral("^guest-bootstrap-[0-9]{13}-[0-9a-f]{16}$"));
  EXPECT_TRUE(keyForm.match(QString::fromStdString(seen.header("X-Idempotency-Key").value_or("")))
                  .hasMatch());
}

// Error statuses come back as normal responses with their body; exceptions are left for exchanges
// that give no usable answer.
TEST_F(TransportTest, EveryStatusIsAnAnswer) {
  backend.on("GET", "/api/v1/missing", FakeResponse::json(404, R"({"detail":"gone"})"));
  backend.on("DELETE", "/api/v1/me", FakeResponse::json(503, "busy"));
  EXPECT_EQ(send(request("GET", "/missing")).body, R"({"detail":"gone"})");
  const CorvaneApiResponse busy = send(request("DELETE", "/me"));
  EXPECT_EQ(busy.statusCode, 503);
  EXPECT_EQ(busy.body, "busy");

  // Qt files some statuses under its protocol errors; they are answers all the same.
  for (const int status : {400, 401, 403, 405, 409, 410, 418, 422, 429, 500, 501, 502, 504}) {
    // Registers the same route again on each turn, so the latest registration has to win.
    backend.on("POST", "/api/v1/status", FakeResponse::json(status, R"({"detail":"no"})"));
    const CorvaneApiResponse answer = send(request("POST", "/status"));
    EXPECT_EQ(answer.statusCode, status);
    EXPECT_EQ(answer.body, R"({"detail":"no"})") << status;
  }
}

struct LimitCase {
  std::string name;
  std::chrono::milliseconds delayBeforeHeaders;
  std::chrono::milliseconds stallAfterHeaders;
  std::chrono::milliseconds requestTimeout;
  // When set, this limit takes the place of requestTimeout for the whole exchange, headers
  // included.
  std::optional<std::chrono::milliseconds> fullResponseTimeout;
  bool timesOut;
  // Tells by the error text which limit ended the exchange: the full-response limit has a message
  // of its own.
  bool verificationMessage;
};

class TransportLimitTest : public TransportTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TransportLimitTest, BoundsTheExchange) {
  const LimitCase &param = GetParam();
  FakeResponse slow = FakeResponse::json(200, R"({"ip":"203.0.113.7"})");
  slow.delayBeforeHeaders = param.delayBeforeHeaders;
  slow.stallAfterHeaders = param.stallAfterHeaders;
  backend.on("GET", "/api/v1/network/visitor", slow);
  CorvaneTransportRequest get = request("GET", "/network/visitor");
  get.requestTimeout = param.requestTimeout;
  get.fullResponseTimeout = param.fullResponseTimeout;
  // Started before the send, so the measured time covers at least the whole exchange.
  QElapsedTimer elapsed;
  elapsed.start();
  if (!param.timesOut) {
    EXPECT_EQ(send(get).body, R"({"ip":"203.0.113.7"})");
    return;
  }
  try {
    send(get);
    FAIL() << "expected a time-out";
  } catch (const CorvaneTimeoutException &error) {
    if (param.verificationMessage) {
      EXPECT_STREQ(error.what(), "Verification request timed out.");
    } else {
      EXPECT_THAT(error.what(), HasSubstr("timed out"));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("Verification")));
    }
  }
  // The limit that should have fired. The 5 ms taken off below allow for a timer that goes off
  // slightly early.
  const auto limit = param.fullResponseTimeout.value_or(param.requestTimeout);
  EXPECT_GE(elapsed.elapsed(), limit.count() - 5);
  // Ended by this limit, not by whatever would have come next: the server's answer or, where
  // the full-response limit is the one, the request limit. Those stand seconds away, so a
  // loaded machine's late timers can't pass for either.
  auto next = param.delayBeforeHeaders + param.stallAfterHeaders;
  // For BodyStallHitsFullResponseLimit the server would finish at 3 s and the request limit stands
  // at 2 s, so next is 2 s and the exchange has to end between 195 ms and 2 s.
  if (param.fullResponseTimeout) next = std::min(next, param.requestTimeout);
  EXPECT_LT(elapsed.elapsed(), next.count());
}

// FullLimitAloneBoundsHeaders sets the request limit to 50 ms and sends headers after 150 ms; it
// succeeds because the 5 s full limit is then the one that counts.
// BodyStallBoundedWithoutFullLimit shows the reverse: without a full limit, the request limit
// covers the body as well as the headers.
INSTANTIATE_TEST_SUITE_P(
    Limits, TransportLimitTest,
    ::testing::Values(
        LimitCase{"HeadersLateHitRequestLimit", 3s, 0ms, 150ms, std::nullopt, true, false},
        LimitCase{"BodyStallHitsFullResponseLimit", 0ms, 3s, 2s, 200ms, true, true},
        LimitCase{"HeadersLateHitFullResponseLimit", 3s, 0ms, 2s, 200ms, true, true},
        LimitCase{"BodyStallBoundedWithoutFullLimit", 0ms, 3s, 200ms, std::nullopt, true, false},
        LimitCase{"FullLimitAloneBoundsHeaders", 150ms, 0ms, 50ms, 5s, false, false},
        LimitCase{"ShortStallWithinRequestLimit", 0ms, 100ms, 5s, std::nullopt, false, false}),
    [](const auto &info) { return info.param.name; });

TEST_F(TransportTest, CancellationAbortsTheExchangeInFlight) {
  FakeResponse slow = FakeResponse::json(200, "{}");
  slow.delayBeforeHeaders = 60s;
  backend.on("GET", "/api/v1/network/visitor", slow);
  CorvaneRequestCancellation token;
  CorvaneTransportRequest get = request("GET", "/network/visitor");
  // The request gets a copy, while cancel() is called on the original below. The test passes only
  // if copies share one state.
  get.cancellation = token;
  // Needed because the next line uses transport_ directly; only send() creates one on demand.
  transport();
  testing::TaskProbe<CorvaneApiResponse> inFlight(transport_->send(get));
  // Gives the exchange time to get going, so that the cancel hits a request in flight and not one
  // that hasn't started.
  inFlight.runFor(100ms);
  ASSERT_FALSE(inFlight.done());
  token.cancel();
  // Long before the answer would come, however late a loaded machine runs the loop.
  ASSERT_TRUE(inFlight.runFor(10s));
  EXPECT_THROW(inFlight.result(), CorvaneRequestCancelled);
}

TEST_F(TransportTest, FiredTokenSendsNothing) {
  CorvaneRequestCancellation token;
  token.cancel();
  CorvaneTransportRequest get = request("GET", "/anything");
  get.cancellation = token;
  EXPECT_THROW(send(get), CorvaneRequestCancelled);
  // The exception alone could come after the request went out; the empty record shows that nothing
  // reached the server.
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(TransportTest, FreshConnectionIsItsOwn) {
  backend.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, "{}"));
  // The client's port, as the server sees it, identifies the connection: the same port means it
  // was reused.
  auto port = [&](bool fresh) {
    CorvaneTransportRequest get = request("GET", "/network/visitor");
    get.freshConnection = fresh;
    send(get);
    return backend.requests().back().remotePort;
  };
  const int pooled = port(false);
  EXPECT_EQ(port(false), pooled);
  const int fresh = port(true);
  EXPECT_NE(fresh, pooled);
  // A fresh connection isn't kept for the next fresh request either.
  EXPECT_NE(port(true), fresh);
  // The pooled connection has outlived both fresh ones and is still in use.
  EXPECT_EQ(port(false), pooled);
}

struct CharsetCase {
  std::string name;
  std::string contentType;
  // The body as raw bytes on the wire, in whatever charset the row is about; expected is the same
  // text in UTF-8.
  std::string bytes;
  std::optional<std::string> expected;  // nullopt: the exchange fails
};

class TransportCharsetTest : public TransportTest,
                             public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(TransportCharsetTest, DecodesByDeclaredCharset) {
  backend.on("GET", "/api/v1/doc",
             FakeResponse::text(200, GetParam().bytes, GetParam().contentType));
  if (GetParam().expected) {
    EXPECT_EQ(send(request("GET", "/doc")).body, *GetParam().expected);
  } else {
    EXPECT_THROW(send(request("GET", "/doc")), CorvaneTransportException);
  }
}

// Without a charset, JSON is read as UTF-8 and other text as Latin-1, and an unknown charset also
// means Latin-1. There the single byte e9 becomes the two bytes c3 a9. A declared charset wins
// over the JSON default. Invalid UTF-8 makes the exchange fail; it is not patched with replacement
// characters.
INSTANTIATE_TEST_SUITE_P(
    Charsets, TransportCharsetTest,
    ::testing::Values(
        CharsetCase{"JsonWithoutCharsetIsUtf8", "application/json", "\"caf\xc3\xa9\"",
                    "\"caf\xc3\xa9\""},
        CharsetCase{"TextWithoutCharsetIsLatin1", "text/plain", "caf\xe9", "caf\xc3\xa9"},
        CharsetCase{"DeclaredUtf8Quoted", "text/html; charset=\"UTF-8\"", "caf\xc3\xa9",
                    "caf\xc3\xa9"},
        CharsetCase{"DeclaredLatin1OnJson", "application/json; charset=iso-8859-1", "caf\xe9",
                    "caf\xc3\xa9"},
        CharsetCase{"UnknownCharsetIsLatin1", "text/plain; charset=x-unknown", "caf\xe9",
                    "caf\xc3\xa9"},
        CharsetCase{"InvalidUtf8Fails", "application/json; charset=utf-8", "\"\xff\xfe\"",
                    std::nullopt},
        CharsetCase{"InvalidUtf8JsonDefaultFails", "application/json", "\"\xc3\"", std::nullopt},
        // Kept byte for byte: the leading byte-order mark goes, an encoded surrogate or an
        // overlong form fails, four-byte characters stay.
        CharsetCase{"Utf8ByteOrderMarkDropped", "application/json", "\xef\xbb\xbf{\"a\":1}",
                    "{\"a\":1}"},
        CharsetCase{"Utf8FourByteKept", "application/json", "\"\xf0\x9f\x87\xa9\"",
                    "\"\xf0\x9f\x87\xa9\""},
        CharsetCase{"Utf8SurrogateFails", "application/json", "\"\xed\xa0\x80\"", std::nullopt},
        CharsetCase{"Utf8OverlongFails", "application/json", "\"\xc0\xaf\"", std::nullopt}),
    [](const auto &info) { return info.param.name; });

TEST_F(TransportTest, OversizedBodyFails) {
  backend.on("GET", "/api/v1/big", FakeResponse::json(200, std::string(4096, 'x')));
  backend.on("GET", "/api/v1/small", FakeResponse::json(200, std::string(1024, 'x')));
  CorvaneTransportOptions options;
  options.maxResponseBytes = 1024;
  transport(options);
  // The limit is inclusive: a body of exactly 1024 bytes still passes.
  EXPECT_EQ(send(request("GET", "/small")).body.size(), 1024u);
  try {
    send(request("GET", "/big"));
    FAIL() << "expected the body to be refused";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::body);
  }
}

// Megabytes of one- to four-byte characters: over loopback they arrive in many pieces, which
// cut characters at every kind of place.
std::string largeText(std::size_t bytes) {
  // The pattern is 21 bytes long: characters of one, two, three and four bytes, then 11 bytes of
  // ASCII. As 21 has no factor in common with a power of two, cuts at multiples of a buffer size
  // drift through the pattern instead of always falling on the same spot.
  static const std::string pattern = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xa9{\"k\":[1,2]}";
  std::string text;
  // The loop may overshoot by less than one pattern, and the extra room keeps it from
  // reallocating.
  text.reserve(bytes + pattern.size());
  while (text.size() < bytes) text += pattern;
  return text;
}

// Overwrites instead of inserting, so the length stays the same and later bytes keep their
// offsets. The range from at must lie inside the text.
std::string withByteAt(std::string text, std::size_t at, std::string_view bytes) {
  return text.replace(at, bytes.size(), bytes);
}

struct LargeBodyCase {
  std::string name;
  std::string contentType;
  std::string bytes;
  std::optional<std::string> expected;  // nullopt: refused as not valid text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It limits what is printed for a row to its name.
void PrintTo(const LargeBodyCase &c, std::ostream *os) {
  *os << c.name;
}

class TransportLargeBodyTest : public TransportTest,
                               public ::testing::WithParamInterface<LargeBodyCase> {};

TEST_P(TransportLargeBodyTest, ArrivesIntactOrIsRefusedWhole) {
  backend.on("GET", "/api/v1/access/summary",
             FakeResponse::text(200, GetParam().bytes, GetParam().contentType));
  if (GetParam().expected) {
    const CorvaneApiResponse answer = send(request("GET", "/access/summary"));
    // Size first, then a plain == inside EXPECT_TRUE: EXPECT_EQ on the bodies would print
    // megabytes of text on a failure.
    EXPECT_EQ(answer.body.size(), GetParam().expected->size());
    EXPECT_TRUE(answer.body == *GetParam().expected) << "the body came back altered";
    return;
  }
  try {
    send(request("GET", "/access/summary"));
    FAIL() << "expected the body to be refused";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::body);
    // Kind::body is also what an oversized body gives, so the message is checked to be sure the
    // text was refused for its encoding.
    EXPECT_THAT(error.what(), HasSubstr("not valid UTF-8"));
  }
}

// No row sets maxResponseBytes, so the transport's default limit has to be above this size.
const std::size_t kLarge = 6 * 1024 * 1024;

// The damage sits at different depths because the text arrives in pieces. kLarge / 2 falls on
// offset 12 of the pattern, so the surrogate replaces three ASCII characters and is the only
// fault. kLarge / 3 falls on offset 8, inside the four-byte character: two of the five bytes
// complete it and three are stray. The cut character at the end shows up only once the body is
// over. In the Latin-1 row 3 MiB grow to 6 MiB.
INSTANTIATE_TEST_SUITE_P(
    LargeBodies, TransportLargeBodyTest,
    ::testing::Values(
        LargeBodyCase{"Utf8", "application/json", largeText(kLarge), largeText(kLarge)},
        LargeBodyCase{"Utf8AfterByteOrderMark", "application/json",
                      "\xef\xbb\xbf" + largeText(kLarge), largeText(kLarge)},
        LargeBodyCase{"Latin1", "text/plain", std::string(kLarge / 2, '\xe9'),
                      [] {
                        std::string utf8;
                        for (std::size_t i = 0; i < kLarge / 2; ++i) utf8 += "\xc3\xa9";
                        return utf8;
                      }()},
        LargeBodyCase{"InvalidNearTheStart", "application/json",
                      withByteAt(largeText(kLarge), 1, "\xff"), std::nullopt},
        LargeBodyCase{"SurrogateInTheMiddle", "application/json",
                      withByteAt(largeText(kLarge), kLarge / 2, "\xed\xa0\x80"), std::nullopt},
        LargeBodyCase{"StrayContinuationBytesInTheMiddle", "application/json",
                      withByteAt(largeText(kLarge), kLarge / 3, "\x80\x80\x80\x80\x80"),
                      std::nullopt},
        LargeBodyCase{"CutCharacterAtTheEnd", "application/json",
                      largeText(kLarge) + "\xf0\x9f\x87", std::nullopt}),
    [](const auto &info) { return info.param.name; });

// An HTTP server on 127.0.0.1 that answers every request with the same raw bytes and then
// closes the connection: for answers a well-behaved server never gives.
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the loop takes them until none is
      // left.
      while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // Each connection has its own buffer, shared with the lambda and freed along with it.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          request->append(socket->readAll());
          // The request may come in pieces; the blank line ends its headers, and for the GETs used
          // here that is the whole request.
          if (!request->contains("\r\n\r\n")) return;
          socket->write(answer_.data(), static_cast<qint64>(answer_.size()));
          // Closes only after the pending bytes are written, so the client gets the full answer
          // before the connection ends.
          socket->disconnectFromHost();
        });
        // deleteLater and not delete, because the socket is still emitting its signal at this
        // moment.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // No port is given, so the system picks a free one, which baseUrl() reads back.
    server_.listen(QHostAddress::LocalHost);
  }

  QUrl baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server_.serverPort()));
  }

 private:
  std::string answer_;
  QTcpServer server_;
};

// Encodes the body in HTTP's chunked form; piece must be above zero or the loop never ends. 4096
// bytes in pieces of 300 make 13 full chunks and one of 196.
std::string chunked(const std::string &body, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    char size[32];
    // Chunk sizes are hexadecimal: 300 is written as 12c and the last 196 as c4.
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct RawAnswerCase {
  std::string name;
  std::string answer;
  std::optional<std::string> expected;  // nullopt: the exchange fails with `kind`
  CorvaneTransportException::Kind kind = CorvaneTransportException::Kind::body;
};

void PrintTo(const RawAnswerCase &c, std::ostream *os) {
  *os << c.name;
}

class TransportRawAnswerTest : public TransportTest,
                               public ::testing::WithParamInterface<RawAnswerCase> {};

// The size limit holds whatever the headers announce; a body cut short is never an answer.
TEST_P(TransportRawAnswerTest, HoldsToTheBytesThatArrive) {
  RawServer server(GetParam().answer);
  CorvaneTransportOptions options;
  options.maxResponseBytes = 1024;
  transport(options);
  CorvaneTransportRequest get = request("GET", "/doc");
  // Points this one request at the raw server; the transport's own config still names the
  // fixture's backend.
  get.baseUri = server.baseUrl();
  if (GetParam().expected) {
    EXPECT_EQ(send(get).body, *GetParam().expected);
    return;
  }
  try {
    send(get);
    FAIL() << "expected the exchange to fail";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
  }
}

// Ends after a header line and not after the blank line, so each row can add headers before it
// closes the head itself. The generator below is evaluated in InitGoogleTest, after static
// initialisation, so the string is ready by then.
const std::string kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// Bodies without an announced length are counted as they arrive. AnnouncedOverTheLimit sends 10 of
// its 4096 bytes and still fails as body, so the announced length is judged before the early close
// can count as a connection error. In CutShortOfItsLength the 1000 bytes are within the limit, and
// the close after 10 is what fails. Where 5 bytes are announced, the surplus isn't part of the
// answer.
INSTANTIATE_TEST_SUITE_P(
    RawAnswers, TransportRawAnswerTest,
    ::testing::Values(
        RawAnswerCase{
            "ChunkedWithinTheLimit",
            kJsonHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(1000, 'x'), 100),
            std::string(1000, 'x')},
        RawAnswerCase{
            "ChunkedOverTheLimit",
            kJsonHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(4096, 'x'), 300),
            std::nullopt},
        RawAnswerCase{"UnannouncedUntilCloseOverTheLimit",
                      kJsonHead + "Connection: close\r\n\r\n" + std::string(4096, 'x'),
                      std::nullopt},
        RawAnswerCase{"AnnouncedSmallSentLarge",
                      kJsonHead + "Content-Length: 5\r\n\r\n" + "hello" + std::string(4096, 'x'),
                      "hello"},
        RawAnswerCase{"AnnouncedOverTheLimit",
                      kJsonHead + "Content-Length: 4096\r\n\r\n" + std::string(10, 'x'),
                      std::nullopt},
        RawAnswerCase{"CutShortOfItsLength",
                      kJsonHead + "Content-Length: 1000\r\n\r\n" + std::string(10, 'x'),
                      std::nullopt, CorvaneTransportException::Kind::connection}),
    [](const auto &info) { return info.param.name; });

TEST_F(TransportTest, PlainHttpOffLoopbackIsNeverSent) {
  for (const char *target : {"http://192.0.2.10/api/v1/me", "http://10.0.2.2:8080/api/v1/me"}) {
    // An absolute URL as path overrides baseUri, so these requests would go to the named host and
    // not to the backend.
    CorvaneTransportRequest get = request("GET", target);
    get.headers = {{"Authorization", "Bearer secret"}};
    try {
      send(get);
      FAIL() << target;
    } catch (const CorvaneTransportException &error) {
      EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::refused) << target;
    }
  }
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(TransportTest, RedirectsFollowedOnlyWhereSafe) {
  // A second server on another port counts as another origin, although the host is the same.
  FakeBackend other;
  other.on("GET", "/elsewhere", FakeResponse::json(200, R"("other")"));
  // The empty prefix gives the server's root, so the Location values below spell out /api/v1
  // themselves.
  const std::string here = CorvaneApiConfig::addressText(backend.baseUrl(""));
  const std::string there = CorvaneApiConfig::addressText(other.baseUrl("")) + "/elsewhere";
  auto redirect = [](std::string location) {
    FakeResponse response = FakeResponse::json(302, "");
    response.headers = {{"Location", std::move(location)}};
    return response;
  };
  backend.on("GET", "/api/v1/moved", redirect(here + "/api/v1/target"));
  backend.on("GET", "/api/v1/target", FakeResponse::json(200, R"("target")"));
  // Resolved against the URL that redirected, /api/v1/relative, which makes it /api/v1/target.
  backend.on("GET", "/api/v1/relative", redirect("target"));
  backend.on("POST", "/api/v1/moved", redirect(here + "/api/v1/target"));
  backend.on("GET", "/api/v1/away", redirect(there));
  backend.on("GET", "/api/v1/clear", redirect("http://192.0.2.10/steal"));

  backend.on("GET", "/api/v1/loop", redirect(here + "/api/v1/loop"));

  EXPECT_EQ(send(request("GET", "/moved")).body, R"("target")");
  EXPECT_EQ(send(request("GET", "/relative")).body, R"("target")");
  EXPECT_EQ(send(request("GET", "/away")).body, R"("other")");
  // Not followed, and not an answer either: a redirect taken as one read as an empty success.
  for (const auto &[method, path] : {std::pair{"POST", "/moved"}, std::pair{"GET", "/loop"}}) {
    try {
      const CorvaneApiResponse answer = send(request(method, path));
      FAIL() << method << " " << path << ": " << answer.statusCode << " " << answer.body;
    } catch (const CorvaneTransportException &error) {
      EXPECT_NE(error.kind(), CorvaneTransportException::Kind::body) << method << " " << path;
    }
  }
  // Six requests are the first one and five followed redirects.
  EXPECT_EQ(backend.requests("GET", "/api/v1/loop").size(), 6u) << "followed up to the limit only";

  struct Refused {
    std::string path;
    CorvaneHeaders headers;
  };
  // The same /away redirect was followed above without headers; the device credential is what
  // turns it into a refusal. /clear carries no credential and is refused because its target is
  // plain http off the loopback.
  for (const Refused &c :
       std::vector<Refused>{{"/away", {{"X-Device-Credential", "d"}}}, {"/clear", {}}}) {
    CorvaneTransportRequest get = request("GET", c.path);
    get.headers = c.headers;
    try {
      send(get);
      FAIL() << c.path;
    } catch (const CorvaneTransportException &error) {
      EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::refused) << c.path;
    }
  }
  // The one request is the earlier /away without credentials.
  EXPECT_EQ(other.requests().size(), 1u) << "credentials never followed the redirect";
  transport_.reset();  // lets the second server stop without waiting out its idle connection
}

TEST_F(TransportTest, ConnectionFailureIsATransportError) {
  int closedPort = 0;
  {
    FakeBackend gone;
    // Borrows a port that was free a moment ago; once the backend is destroyed at the end of this
    // block, nothing listens there and the connection is refused.
    closedPort = gone.port();
  }
  CorvaneTransportRequest get = request("GET", "/x");
  get.baseUri = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort));
  try {
    send(get);
    FAIL() << "expected a connection failure";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::connection);
  }
}

TEST_F(TransportTest, CloseEndsExchangesInFlight) {
  FakeResponse slow = FakeResponse::json(200, "{}");
  // Far later than the wait after the close, so only the close can end the exchange.
  slow.delayBeforeHeaders = 60s;
  backend.on("GET", "/api/v1/slow", slow);
  transport();
  testing::TaskProbe<CorvaneApiResponse> inFlight(transport_->send(request("GET", "/slow")));
  // Lets the request get under way, so that close() has an exchange to end.
  inFlight.runFor(100ms);
  transport_->close();
  ASSERT_TRUE(inFlight.runFor(10s));
  try {
    inFlight.result();
    FAIL() << "expected the exchange to end with the client";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::closed);
  }
  // A closed transport stays closed: a new send fails too, without waiting for the slow route.
  EXPECT_THROW(send(request("GET", "/slow")), CorvaneTransportException);
}

}  // namespace
}  // namespace corvane::api
