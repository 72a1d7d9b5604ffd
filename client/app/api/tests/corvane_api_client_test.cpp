/*
 * Tests CorvaneApiClient end to end against local servers: how it walks its addresses, when it may
 * repeat a request elsewhere, and what it logs, raises and remembers. A test scripts the servers,
 * builds the client with makeClient and runs its requests to the end. It then checks three traces
 * of the walk: requests recorded by each server, log lines by level, and the client's address
 * order. Order is state that outlasts a request, because a fallback that answers is moved to the
 * front for the next one.
 */
#include "client/app/api/corvane_api_client.h"

#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeBackend;
using testing::FakeResponse;
using ::testing::HasSubstr;
using testing::runTask;
using testing::TaskProbe;

struct LogLine {
  std::string level;
  std::string message;
};

CorvaneClientMetadata testMetadata() {
  return CorvaneClientMetadata::fromPackageInfo({"CorvaneVPN", "corvane_vpn", "1.0.0", "1"},
                                                {"10.0", "x64", "en_US", "6.4.2", 2});
}

std::string text(const QUrl &url) {
  return CorvaneApiConfig::addressText(url);
}

// Yields an address that should refuse connections: the server picks a port, its address is copied
// into the result, and the server closes on return. This holds as long as nothing else takes the
// port in the meantime.
QUrl closedAddress() {
  FakeBackend gone;
  return gone.baseUrl();
}

class ApiClientTest : public ::testing::Test {
 protected:
  // Builds the client the way settings would, with the first address as primary and the rest as
  // one comma-separated text: {A, B, C} becomes "A" and "B,C". The list must not be empty, as
  // at(0) would throw. A second call replaces the client, so references to the former one dangle.
  CorvaneApiClient &makeClient(std::vector<QUrl> bases, CorvaneCertificateTrustWarmUp warmUp = {}) {
    std::string fallbacks;
    for (std::size_t i = 1; i < bases.size(); ++i) fallbacks += (i > 1 ? "," : "") + text(bases[i]);
    client_ = std::make_unique<CorvaneApiClient>(
        CorvaneApiConfig::fromSettings(text(bases.at(0)), fallbacks),
        [this](const std::string &level, const std::string &message) {
          logs.push_back({level, message});
        },
        testMetadata(), std::move(warmUp));
    return *client_;
  }

  // Valid only after makeClient; until then the pointer is null.
  CorvaneApiClient &client() { return *client_; }

  // Keeps the order in which the lines were logged, which the ElementsAre checks depend on.
  std::vector<std::string> messages(const std::string &level) const {
    std::vector<std::string> result;
    for (const LogLine &line : logs) {
      if (line.level == level) result.push_back(line.message);
    }
    return result;
  }

  // Cuts the time-out to 150ms by way of an announced configuration. Its address list is empty,
  // which leaves the client's addresses as they are. Call it after makeClient.
  void shortTimeout() {
    CorvaneApiBootstrapConfig bootstrap;
    bootstrap.requestTimeout = 150ms;
    client().applyBootstrapConfig(bootstrap);
  }

  FakeBackend first;
  FakeBackend second;
  std::vector<LogLine> logs;
  // Last member, so it is destroyed first, while the servers and the log list that its callback
  // writes to still exist. Servers local to a test body die earlier than that, which is why such
  // tests reset the client themselves.
  std::unique_ptr<CorvaneApiClient> client_;
};

// One request against two addresses, with the outcome and the traces it must leave.
struct FailoverCase {
  std::string name;
  std::string method;
  CorvaneHeaders headers;
  std::optional<FakeResponse> firstAnswer;  // nullopt: nothing listens on the first address
  FakeResponse secondAnswer;
  int expectedStatus;  // answer's status, or the raised CorvaneApiException's
  // Tells an error status that came back as an answer (apiException) from no answer in time
  // (timeout) and no usable connection (transport).
  enum class Raised { nothing, apiException, timeout, transport } raised;
  // Zero means that the walk ended at the first address.
  int secondRequests;
  // One line for each move to the next address. A failure that is raised to the caller adds none.
  int warnLines;
  bool secondPromoted;
};

FakeResponse answer(int status) {
  return FakeResponse::json(status, R"({"n":)" + std::to_string(status) + "}");
}
// Its 800ms lie well beyond the 150ms set by shortTimeout, so the client gives up before the
// headers arrive.
FakeResponse late() {
  FakeResponse response = answer(200);
  response.delayBeforeHeaders = 800ms;
  return response;
}
// The header that makes a POST repeatable; CorvaneApiRetryTest below covers the rule by itself.
const CorvaneHeaders kKey{{"x-idempotency-key", "connection-profile-1-00112233aabbccdd"}};

class FailoverTest : public ApiClientTest, public ::testing::WithParamInterface<FailoverCase> {};

TEST_P(FailoverTest, WalksTheAddresses) {
  const FailoverCase &param = GetParam();
  // Without a scripted first answer the walk starts at a closed port, and the fixture's first
  // server stays unused.
  QUrl firstBase = param.firstAnswer ? first.baseUrl() : closedAddress();
  if (param.firstAnswer) first.on(param.method, "/api/v1/resource", *param.firstAnswer);
  second.on(param.method, "/api/v1/resource", param.secondAnswer);
  makeClient({firstBase, second.baseUrl()});
  shortTimeout();

  CorvaneApiRequestOptions options;
  if (param.method == "POST") options.jsonBody = nlohmann::ordered_json{{"a", 1}};
  // Wrapped in a lambda so that the request starts inside the try block or EXPECT_THROW of its
  // case.
  auto call = [&] {
    return runTask(client().request(param.method, "/resource", param.headers, options));
  };
  using Raised = FailoverCase::Raised;
  switch (param.raised) {
    case Raised::nothing:
      EXPECT_EQ(call().statusCode, param.expectedStatus);
      break;
    case Raised::apiException:
      try {
        call();
        FAIL() << "expected CorvaneApiException";
      } catch (const CorvaneApiException &error) {
        EXPECT_EQ(error.statusCode(), param.expectedStatus);
        // The exception must carry the address that gave the final answer: the second one if the
        // walk got that far, otherwise the first.
        const QUrl &answered = param.secondRequests > 0 ? second.baseUrl() : firstBase;
        EXPECT_EQ(text(error.response().uri), text(answered) + "/resource");
      }
      break;
    case Raised::timeout:
      EXPECT_THROW(call(), CorvaneTimeoutException);
      break;
    case Raised::transport:
      EXPECT_THROW(call(), CorvaneTransportException);
      break;
  }
  EXPECT_EQ(second.requests().size(), static_cast<std::size_t>(param.secondRequests));
  EXPECT_EQ(messages("warn").size(), static_cast<std::size_t>(param.warnLines));
  // An address is promoted only by answering with success. In Get503OnLastRaisesIt the second
  // server is reached, but its 503 leaves the first address active and no info line is logged.
  EXPECT_EQ(text(client().activeBaseUri()),
            text(param.secondPromoted ? second.baseUrl() : firstBase));
  EXPECT_EQ(messages("info").size(), param.secondPromoted ? 1u : 0u);
}

using Raised = FailoverCase::Raised;
// Two conditions must both hold for a move to the next address. The request must be repeatable,
// meaning a GET or one with an idempotency key, and the failure must be a time-out, a failed
// connection or one of the server errors used here (500, 502, 503). So 401 and 404 are raised at
// once even for GET, and a POST without a key stays put on 503, time-out and refused connection
// alike, as the server may already have acted on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailoverTest,
    ::testing::Values(
        FailoverCase{
            "Get503Then200", "GET", {}, answer(503), answer(200), 200, Raised::nothing, 1, 1, true},
        FailoverCase{"GetFirstAnswers",
                     "GET",
                     {},
                     answer(204),
                     answer(200),
                     204,
                     Raised::nothing,
                     0,
                     0,
                     false},
        FailoverCase{"PostWithoutKeyTimeoutNeverMovesOn",
                     "POST",
                     {},
                     late(),
                     answer(200),
                     0,
                     Raised::timeout,
                     0,
                     0,
                     false},
        FailoverCase{"PostWithoutKey503Raised",
                     "POST",
                     {},
                     answer(503),
                     answer(200),
                     503,
                     Raised::apiException,
                     0,
                     0,
                     false},
        FailoverCase{"PostWithKeyFailsOver", "POST", kKey, answer(502), answer(201), 201,
                     Raised::nothing, 1, 1, true},
        FailoverCase{"Get404RaisedAtOnce",
                     "GET",
                     {},
                     answer(404),
                     answer(200),
                     404,
                     Raised::apiException,
                     0,
                     0,
                     false},
        FailoverCase{"Get401RaisedAtOnce",
                     "GET",
                     {},
                     answer(401),
                     answer(200),
                     401,
                     Raised::apiException,
                     0,
                     0,
                     false},
        FailoverCase{
            "GetTimeoutMovesOn", "GET", {}, late(), answer(200), 200, Raised::nothing, 1, 1, true},
        FailoverCase{"GetConnectionFailureMovesOn",
                     "GET",
                     {},
                     std::nullopt,
                     answer(200),
                     200,
                     Raised::nothing,
                     1,
                     1,
                     true},
        FailoverCase{"PostWithoutKeyConnectionFailureRaised",
                     "POST",
                     {},
                     std::nullopt,
                     answer(200),
                     0,
                     Raised::transport,
                     0,
                     0,
                     false},
        FailoverCase{"Get503OnLastRaisesIt",
                     "GET",
                     {},
                     answer(500),
                     answer(503),
                     503,
                     Raised::apiException,
                     1,
                     1,
                     false}),
    [](const auto &info) { return info.param.name; });

TEST_F(ApiClientTest, PromotedAddressLeadsTheNextRequestAndLogsSayWhy) {
  first.on("GET", "/api/v1/summary", answer(503));
  second.on("GET", "/api/v1/summary", answer(200));
  makeClient({first.baseUrl(), second.baseUrl()});
  runTask(client().get("/summary"));
  // Starts at the promoted address, so the first server stays at one request while the second
  // reaches two.
  runTask(client().get("/summary"));
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 2u);
  const std::string a = CorvaneApiConfig::displayText(first.baseUrl());
  const std::string b = CorvaneApiConfig::displayText(second.baseUrl());
  EXPECT_THAT(messages("warn"),
              ElementsAre("API GET /summary returned 503 from " + a + "; trying next endpoint."));
  EXPECT_THAT(messages("info"),
              ElementsAre("API active endpoint promoted to " + b + " after GET /summary."));
  // Two lines from the first call, which tried a and then b, and one from the second call, which
  // went straight to b.
  EXPECT_THAT(messages("debug"),
              ElementsAre("API GET /summary using " + a + ".", "API GET /summary using " + b + ".",
                          "API GET /summary using " + b + "."));
  // Promotion reorders the list without dropping the failed address, which remains as a fallback.
  EXPECT_THAT(client().baseUris(), ElementsAre(second.baseUrl(), first.baseUrl()));
}

TEST_F(ApiClientTest, OneAddressLogsNoUsingLine) {
  first.on("GET", "/api/v1/me", answer(200));
  makeClient({first.baseUrl()});
  runTask(client().get("/me"));
  // With a single address the line would say nothing about a choice, so none is expected.
  EXPECT_TRUE(messages("debug").empty());
}

TEST_F(ApiClientTest, CancellationAbortsTheRequestInFlightAndTriesNoOther) {
  FakeResponse slow = answer(200);
  // Far later than the wait after the cancel, so only the cancel can end the request.
  slow.delayBeforeHeaders = 60s;
  first.on("GET", "/api/v1/network/visitor", slow);
  second.on("GET", "/api/v1/network/visitor", answer(200));
  makeClient({first.baseUrl(), second.baseUrl()});
  CorvaneRequestCancellation token;
  CorvaneApiRequestOptions options;
  options.cancellation = token;
  TaskProbe<CorvaneApiResponse> inFlight(client().request("GET", "/network/visitor", {}, options));
  // Gives the request time to reach the server; the check on first.requests() below relies on it.
  inFlight.runFor(100ms);
  ASSERT_FALSE(inFlight.done());
  token.cancel();
  ASSERT_TRUE(inFlight.runFor(10s));
  EXPECT_THROW(inFlight.result(), CorvaneRequestCancelled);
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_TRUE(second.requests().empty());
  // A cancel is not an address failure: it brings no warning and no try elsewhere, although a GET
  // could be repeated.
  EXPECT_TRUE(messages("warn").empty());
}

TEST_F(ApiClientTest, PinnedFreshRequestPromotesNothing) {
  // Not among the client's addresses, so a request can reach it only because getFresh names it.
  FakeBackend outside;
  outside.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, R"({"ip":"198.51.100.4"})"));
  makeClient({first.baseUrl(), second.baseUrl()});
  const CorvaneApiResponse response = runTask(client().getFresh(
      outside.baseUrl(), CorvaneRequestCancellation(), 1s, {}, {{"purpose", "display"}}));
  EXPECT_EQ(response.body, R"({"ip":"198.51.100.4"})");
  const auto seen = outside.requests("GET", "/api/v1/network/visitor");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].query,
              ElementsAre(std::pair<std::string, std::string>("purpose", "display")));
  // The pinned address answered with success and still must not enter or reorder the list.
  EXPECT_THAT(client().baseUris(), ElementsAre(first.baseUrl(), second.baseUrl()));
  EXPECT_THAT(messages("debug"),
              ElementsAre("API GET /network/visitor using a fresh network connection."));
  EXPECT_TRUE(messages("info").empty());
  // Ends the client before the local server goes out of scope; the fixture would destroy it only
  // afterwards.
  client_.reset();
}

TEST_F(ApiClientTest, AnnouncedConfigurationReplacesTimeoutAndAddresses) {
  FakeBackend third;
  makeClient({first.baseUrl(), second.baseUrl()});
  // The worst case is the time-out multiplied by the number of addresses: 30s for two here, and
  // below 3 x 2500ms = 7500ms.
  EXPECT_EQ(client().worstCaseRequestDuration(), 30s);
  CorvaneApiBootstrapConfig bootstrap;
  bootstrap.requestTimeout = 2500ms;
  bootstrap.baseUrls = {third.baseUrl(), second.baseUrl(), first.baseUrl()};
  EXPECT_THAT(client().applyBootstrapConfig(bootstrap),
              ElementsAre(third.baseUrl(), second.baseUrl(), first.baseUrl()));
  EXPECT_EQ(client().worstCaseRequestDuration(), 7500ms);
  // An empty configuration changes nothing: both the addresses and the time-out announced before
  // stay in force.
  EXPECT_THAT(client().applyBootstrapConfig({}),
              ElementsAre(third.baseUrl(), second.baseUrl(), first.baseUrl()));
  EXPECT_EQ(client().requestTimeout(), 2500ms);
}

TEST_F(ApiClientTest, RequestSkipsAddressesDroppedWhileItWaited) {
  FakeResponse slow = answer(200);
  slow.delayBeforeHeaders = 800ms;
  first.on("GET", "/api/v1/summary", slow);
  second.on("GET", "/api/v1/summary", answer(200));
  FakeBackend third;
  makeClient({first.baseUrl(), second.baseUrl()});
  shortTimeout();
  TaskProbe<CorvaneApiResponse> inFlight(client().get("/summary"));
  // Short against the 150ms time-out, so the list is replaced while the request still waits on the
  // first address.
  inFlight.runFor(30ms);
  // After the time-out the walk finds its next address, the second, no longer listed and skips it.
  // The third is listed but was not part of this walk when it began, so the time-out itself is
  // raised.
  client().replaceBaseUris({first.baseUrl(), third.baseUrl()});
  ASSERT_TRUE(inFlight.runFor(2s));
  EXPECT_THROW(inFlight.result(), CorvaneTimeoutException);
  EXPECT_TRUE(second.requests().empty());
  EXPECT_TRUE(third.requests().empty()) << "a walk never picks up new addresses";
  client_.reset();
}

TEST_F(ApiClientTest, UntrustedCertificateWarmsUpOnceThenFailsOver) {
  // Uses a certificate that the system does not verify, so the handshake fails before a request is
  // sent.
  FakeBackend secure(FakeBackend::Scheme::https);
  secure.on("GET", "/api/v1/summary", answer(200));
  second.on("GET", "/api/v1/summary", answer(200));
  std::vector<std::vector<std::string>> warmUps;
  makeClient({secure.baseUrl(), second.baseUrl()},
             [&warmUps](std::vector<std::string> addresses) -> QCoro::Task<> {
               warmUps.push_back(std::move(addresses));
               co_return;
             });
  EXPECT_EQ(runTask(client().get("/summary")).statusCode, 200);
  ASSERT_EQ(warmUps.size(), 1u);
  EXPECT_THAT(warmUps[0], ElementsAre(text(secure.baseUrl()), text(second.baseUrl())));
  EXPECT_TRUE(client().certificateTrustWarmedUp());
  const auto warns = messages("warn");
  // First the notice about the warm-up, then the ordinary line about moving to the next address.
  ASSERT_EQ(warns.size(), 2u);
  EXPECT_EQ(warns[0],
            "The system could not verify our certificate. Asking it to fetch the missing "
            "certificate authority before the next attempt.");
  EXPECT_THAT(warns[1], HasSubstr("failed on " + CorvaneApiConfig::displayText(secure.baseUrl())));

  // A second certificate failure on the same client asks nothing more.
  try {
    // Goes straight to the https server, since the promoted second address would otherwise answer.
    // With no fallback for a pinned request, the handshake error reaches the caller.
    runTask(client().getFresh(secure.baseUrl(), CorvaneRequestCancellation(), 1s));
    FAIL() << "expected the handshake to fail";
  } catch (const CorvaneTransportException &error) {
    EXPECT_EQ(error.kind(), CorvaneTransportException::Kind::tlsHandshake);
  }
  // Still the one call from before: the warm-up is spent once per client, not once per request.
  EXPECT_EQ(warmUps.size(), 1u);
  EXPECT_TRUE(secure.requests().empty()) << "nothing is sent over an untrusted connection";
  client_.reset();
}

TEST_F(ApiClientTest, WithoutWarmUpCallbackCertificateFailureJustMovesOn) {
  FakeBackend secure(FakeBackend::Scheme::https);
  second.on("GET", "/api/v1/summary", answer(200));
  makeClient({secure.baseUrl(), second.baseUrl()});
  EXPECT_EQ(runTask(client().get("/summary")).statusCode, 200);
  // The flag stays false because nothing was asked of the system, and the only warning is the one
  // for moving on.
  EXPECT_FALSE(client().certificateTrustWarmedUp());
  EXPECT_EQ(messages("warn").size(), 1u);
  client_.reset();
}

TEST_F(ApiClientTest, ResponseJsonAndExceptionText) {
  // A body of blanks counts as no document: json() gives null for it, where the malformed body
  // below raises an error.
  first.on("GET", "/api/v1/missing", FakeResponse::json(404, "  "));
  first.on("GET", "/api/v1/broken", FakeResponse::json(200, "{not json"));
  first.on("GET", "/api/v1/good", FakeResponse::json(200, R"({"b":1,"a":2})"));
  makeClient({first.baseUrl()});
  try {
    runTask(client().get("/missing"));
    FAIL();
  } catch (const CorvaneApiException &error) {
    EXPECT_EQ(std::string(error.what()),
              "CorvaneApiException(statusCode: 404, uri: " + text(first.baseUrl()) + "/missing)");
    EXPECT_TRUE(error.response().json().is_null());
  }
  // The request itself succeeds with 200. Parsing happens only in json(), so the format error
  // comes from there.
  EXPECT_THROW(runTask(client().get("/broken")).json(), CorvaneFormatException);
  // Keys keep the order of the body, b before a; a sorting JSON type would swap them.
  EXPECT_EQ(runTask(client().get("/good")).json().dump(), R"({"b":1,"a":2})");
}

// Method and header names match in either case. The right to repeat comes from GET or the key
// header alone, so another identifying header does not help, and even HEAD is refused without a
// key.
TEST(CorvaneApiRetryTest, GetOrIdempotencyKeyOnly) {
  EXPECT_TRUE(CorvaneApiRetry::canRetry("get", {}));
  EXPECT_TRUE(CorvaneApiRetry::canRetry("POST", {{"X-IDEMPOTENCY-KEY", "k"}}));
  EXPECT_FALSE(CorvaneApiRetry::canRetry("POST", {{"X-Request-Id", "k"}}));
  EXPECT_FALSE(CorvaneApiRetry::canRetry("DELETE", {}));
  EXPECT_FALSE(CorvaneApiRetry::canRetry("HEAD", {}));
}

}  // namespace
}  // namespace corvane::api
