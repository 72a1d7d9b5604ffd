/*
 * Drives ControlPlaneClient through its public calls against a scripted backend and checks both
 * what goes out and what comes back. A typical test registers answers for a route with backend.on,
 * runs a call to completion with run, then reads the recorded requests to compare bodies, headers
 * and counts. The fixture builds one client on first use and shares its backend, clock and random
 * source with it. Expected values therefore follow from the fixture's start time and metadata
 * rather than from the machine running the tests.
 */
#include "client/app/api/control_plane/control_plane_client.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/tests/backend_fixture.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;

// Returns the member names in iteration order. The expected lists are not alphabetical, so the
// checks that use this pin down the order in which the client writes its members, as well as which
// members are present.
std::vector<std::string> keysOf(const Json &object) {
  std::vector<std::string> keys;
  for (const auto &item : object.items()) keys.push_back(item.key());
  return keys;
}

class ControlPlaneClientTest : public ::testing::Test, public testing::BackendFixture {
 protected:
  ControlPlaneClient &client() {
    // Building is put off until the first call, so the fixture's backend, clock and random source
    // already exist. Later calls in the same test get the same client, along with whatever state
    // it holds.
    if (!client_) {
      // The time zone callback returns a fixed "CET", which is what the bootstrap body is later
      // compared with.
      client_ = std::make_unique<ControlPlaneClient>(
          makeApiClient(), testing::testMetadata(),
          ControlPlaneClient::Environment{clock, random, [] { return std::string("CET"); }});
    }
    return *client_;
  }

  // As a member of the derived class, this is destroyed before the BackendFixture base, so the
  // client goes away before the fixture members it was built from.
  std::unique_ptr<ControlPlaneClient> client_;
};

TEST_F(ControlPlaneClientTest, GuestBootstrapSendsTheInstallationAndReadsTheCredential) {
  // The two answers are handed out in order, one per call. The first pads the token with spaces
  // and gives the expiry with a +01:00 offset, so both trimming and offset conversion are
  // exercised.
  backend.on("POST", "/api/v1/guest/bootstrap",
             {FakeResponse::json(200, R"({"data":{"credential":{"token":" guest-1 ",
                 "expires_at":"2026-03-15T10:00:00+01:00"},"client_config":{"api":{}}}})"),
              FakeResponse::json(200, R"({"data":{}})")});
  const GuestBootstrap first = run(client().bootstrapGuest("cvn-1-ab"));
  // 10:00+01:00 on 15 March is 09:00 UTC, exactly 24 hours after the start time of 09:00 UTC on 14
  // March.
  EXPECT_EQ(first.credential, (StoredCredential{"guest-1", testing::kStartTime + 24h}));
  EXPECT_TRUE(first.payload.contains("client_config"));

  const auto requests = backend.requests("POST", "/api/v1/guest/bootstrap");
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(keysOf(body), (std::vector<std::string>{"installation_id", "platform", "device_name",
                                                    "app_version", "locale", "timezone"}));
  EXPECT_EQ(body, Json::parse(R"({"installation_id":"cvn-1-ab","platform":"windows",
      "device_name":"Corvane windows device","app_version":"2.4.1","locale":"en_US",
      "timezone":"CET"})"));
  // Only the prefix is compared; the rest of the key is left open.
  EXPECT_TRUE(requests[0].header("X-Idempotency-Key").value_or("").starts_with("guest-bootstrap-"));
  // Bootstrapping is how a guest first gets a credential, so neither identity header may be
  // present.
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_FALSE(requests[0].header("X-Device-Credential").has_value());

  // No credential in the answer: an empty token the service will find unusable.
  const GuestBootstrap second = run(client().bootstrapGuest("cvn-1-ab"));
  EXPECT_EQ(second.credential, (StoredCredential{"", std::nullopt}));
}

TEST(ControlPlaneClientHeadersTest, CompatibilityCountryOnlyForTwoLetters) {
  struct Case {
    std::optional<std::string> country;
    std::optional<std::string> header;
  };
  // The country is trimmed and upper-cased, then must be exactly two letters: " de " becomes "DE",
  // "deu" is too long, and "d1" has the right length but contains a digit. Anything else drops the
  // header instead of raising an error.
  const std::vector<Case> cases = {
      {" de ", "DE"},       {"US", "US"},         {"deu", std::nullopt},        {"", std::nullopt},
      {"  ", std::nullopt}, {"d1", std::nullopt}, {std::nullopt, std::nullopt},
  };
  const CorvaneApiIdentity identity{"acct", "dev"};
  for (const auto &c : cases) {
    const CorvaneHeaders headers = ControlPlaneClient::compatibilityHeaders(identity, c.country);
    std::optional<std::string> sent;
    for (const auto &[name, value] : headers) {
      if (name == "X-Corvane-Compatibility-Country") sent = value;
    }
    EXPECT_EQ(sent, c.header) << c.country.value_or("<none>");
    // The identity fills both of its parts and so accounts for two headers; a valid country adds
    // the third. The count also catches a header sent with an empty value.
    EXPECT_EQ(headers.size(), c.header ? 3u : 2u);
  }
}

TEST_F(ControlPlaneClientTest, IssueBodyKeepsTheSelectionAndAddsTheClientMembers) {
  backend.on("POST", "/api/v1/connection-profiles",
             FakeResponse::json(200, R"({"data":{"profile_id":"p"}})"));
  // The selection deliberately carries its own client_metadata and features, to show which of them
  // the client overrides.
  const Json selection = Json::parse(
      R"({"client_metadata":"theirs","location":{"country":"DE"},"features":{"sel":1}})");
  const Json answer = run(client().issueProfile({std::nullopt, "guest"}, selection, Json::object(),
                                                " de", Json::object(), true));
  // The answer comes back whole, with its data envelope, unlike the result of prepareNode.
  EXPECT_EQ(answer, Json::parse(R"({"data":{"profile_id":"p"}})"));
  run(client().issueProfile({std::nullopt, "guest"}, selection, Json::parse(R"({"p":1})"),
                            std::nullopt, Json::parse(R"({"f":2})"), false));

  const auto requests = backend.requests("POST", "/api/v1/connection-profiles");
  ASSERT_EQ(requests.size(), 2u);
  const Json first = Json::parse(requests[0].body);
  // The overwritten client_metadata keeps its original first place, and new members are appended.
  // An empty preferences object adds no client_preferences member.
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"client_metadata", "location", "features",
                                                     "server_side_node_prepare"}));
  EXPECT_EQ(first["client_metadata"],
            Json::parse(R"({"source":"corvane-velkit","platform":"windows","app_version":"2.4.1",
                "locale":"en_US","telemetry_enabled":true})"));
  // An empty features argument leaves the selection's own features in place.
  EXPECT_EQ(first["features"], Json::parse(R"({"sel":1})"));
  EXPECT_EQ(first["server_side_node_prepare"], true);
  EXPECT_EQ(requests[0].header("X-Corvane-Compatibility-Country"), "DE");
  EXPECT_EQ(requests[0].header("X-Device-Credential"), "guest");
  EXPECT_TRUE(
      requests[0].header("X-Idempotency-Key").value_or("").starts_with("connection-profile-"));

  const Json second = Json::parse(requests[1].body);
  EXPECT_EQ(keysOf(second),
            (std::vector<std::string>{"client_metadata", "location", "features",
                                      "server_side_node_prepare", "client_preferences"}));
  // A non-empty features argument replaces the selection's object outright: {"sel":1} and {"f":2}
  // give {"f":2}, not a merge of the two.
  EXPECT_EQ(second["features"], Json::parse(R"({"f":2})"));
  EXPECT_EQ(second["client_metadata"]["telemetry_enabled"], false);
  EXPECT_FALSE(requests[1].header("X-Corvane-Compatibility-Country").has_value());
}

TEST_F(ControlPlaneClientTest, NodePreparationRunsOnlyWhenAskedAndOnlyToSafeAddresses) {
  backend.on("POST", "/api/v1/nodes/prepare",
             FakeResponse::json(
                 200, R"({"data":{"server_public_key":"spk","client_address":"10.8.0.2/32"}})"));
  // The absolute form of the backend's own address, which must reach the same route as the
  // relative "/nodes/prepare".
  const std::string loopback = CorvaneApiConfig::addressText(backend.baseUrl()) + "/nodes/prepare";
  struct Case {
    const char *name;
    std::string connection;  // the issued answer's `connection` object
    // Each row sets exactly one of result and error. The loop branches on error and dereferences
    // result otherwise, so a row with neither would be undefined behaviour.
    std::optional<Json> result;
    std::optional<std::string> error;
    std::size_t requests;
  };
  // Without the node_prepare_then_connect strategy the result is an empty object, even if an
  // address is given. A completed flag of boolean true returns the supplied node_prepare_result
  // without a request, whereas the text "true" does not count and the request is sent. A missing
  // token, plain http to another host and a scheme such as ftp are each refused with a message.
  const std::vector<Case> cases = {
      {"direct", R"({"strategy":"direct","node_prepare_url":"/nodes/prepare"})", Json::object(),
       std::nullopt, 0},
      {"no strategy", R"({})", Json::object(), std::nullopt, 0},
      {"already completed",
       R"({"strategy":"node_prepare_then_connect","node_prepare_completed":true,
           "node_prepare_url":"/nodes/prepare","authorization_token":"t",
           "node_prepare_result":{"server_public_key":"done"}})",
       Json::parse(R"({"server_public_key":"done"})"), std::nullopt, 0},
      {"completed as text",
       R"({"strategy":"node_prepare_then_connect","node_prepare_completed":"true",
           "node_prepare_url":"/nodes/prepare","authorization_token":"t"})",
       Json::parse(R"({"server_public_key":"spk","client_address":"10.8.0.2/32"})"), std::nullopt,
       1},
      {"absolute loopback address",
       R"({"strategy":"node_prepare_then_connect","node_prepare_url":")" + loopback +
           R"(","authorization_token":"t"})",
       Json::parse(R"({"server_public_key":"spk","client_address":"10.8.0.2/32"})"), std::nullopt,
       1},
      {"missing token",
       R"({"strategy":"node_prepare_then_connect","node_prepare_url":"/nodes/prepare"})",
       std::nullopt, "Connection profile is missing node prepare data.", 0},
      {"cleartext address",
       R"({"strategy":"node_prepare_then_connect","authorization_token":"t",
           "node_prepare_url":"http://node.example.test/prepare"})",
       std::nullopt, "Connection profile names an insecure node prepare address.", 0},
      {"other scheme",
       R"({"strategy":"node_prepare_then_connect","authorization_token":"t",
           "node_prepare_url":"ftp://node.example.test/prepare"})",
       std::nullopt, "Connection profile names an insecure node prepare address.", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The backend is shared by all rows, so earlier requests must be dropped for the per-row count
    // to hold.
    backend.clearRequests();
    const Json issued = Json::parse(R"({"data":{"connection":)" + c.connection + "}}");
    if (c.error) {
      try {
        run(client().prepareNode(issued, "client-public"));
        ADD_FAILURE() << "preparation succeeded";
      } catch (const ControlPlaneException &error) {
        EXPECT_EQ(error.message(), *c.error);
      }
    } else {
      // The result is the content of the answer's data member, without the envelope.
      EXPECT_EQ(run(client().prepareNode(issued, "client-public")), *c.result);
    }
    // This runs for the error rows too, proving that the refusal happens before anything is sent.
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), c.requests);
    if (!requests.empty()) {
      EXPECT_EQ(Json::parse(requests[0].body),
                Json::parse(R"({"authorization_token":"t","client_public_key":"client-public"})"));
      // The authorization token travels in the body, and the device credential is not passed on to
      // the node address.
      EXPECT_FALSE(requests[0].header("X-Idempotency-Key").has_value());
      EXPECT_FALSE(requests[0].header("X-Device-Credential").has_value());
    }
  }
}

TEST_F(ControlPlaneClientTest, NodePreparationIsSentOnceEvenAfterAServerError) {
  backend.on("POST", "/api/v1/nodes/prepare", FakeResponse::json(503, R"({"detail":"busy"})"));
  // Here connection sits at the top level with no data envelope, and prepareNode accepts that form
  // as well.
  const Json issued = Json::parse(R"({"connection":{"strategy":"node_prepare_then_connect",
      "node_prepare_url":"/nodes/prepare","authorization_token":"t"}})");
  EXPECT_THROW(run(client().prepareNode(issued, std::nullopt)), CorvaneApiException);
  const auto requests = backend.requests("POST", "/api/v1/nodes/prepare");
  // A count of one shows that a 503 is not retried. Leaving out the public key also drops its
  // member from the body instead of sending null.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Json::parse(requests[0].body), Json::parse(R"({"authorization_token":"t"})"));
}

TEST_F(ControlPlaneClientTest, EventPathCarriesTheEncodedIdAndTheBodyItsMembers) {
  // Unencoded, the slash would split the path segment, the question mark would start a query and
  // the hash a fragment.
  const std::string id = "s 1/?#x";
  backend.on("POST", "/api/v1/connection-sessions/" + id + "/events", FakeResponse::json(202, ""));
  const UtcDateTime occurred = testing::kStartTime + 1500ms;
  run(client().event(42, "evt-1", "tunnel_failed", {std::nullopt, "guest"},
                     Json::parse(R"({"k":"v"})"), occurred, id, "failed"));
  // A missing duration, empty event id, missing reason and empty metadata are all left out of the
  // body, and the empty id also suppresses the idempotency header.
  run(client().event(std::nullopt, "", std::nullopt, {std::nullopt, "guest"}, Json::object(),
                     occurred, id, "connected"));
  const auto requests = backend.requests("POST", "/api/v1/connection-sessions/" + id + "/events");
  ASSERT_EQ(requests.size(), 2u);
  const Json full = Json::parse(requests[0].body);
  EXPECT_EQ(keysOf(full),
            (std::vector<std::string>{"event_id", "event_type", "occurred_at", "failure_reason",
                                      "duration_seconds", "metadata"}));
  // The start time plus 1500 ms, written in UTC with its milliseconds kept.
  EXPECT_EQ(full["occurred_at"], "2026-03-14T09:00:01.500Z");
  EXPECT_EQ(requests[0].header("X-Idempotency-Key"), "evt-1");
  EXPECT_EQ(Json::parse(requests[1].body),
            Json::parse(R"({"event_type":"connected","occurred_at":"2026-03-14T09:00:01.500Z"})"));
  EXPECT_FALSE(requests[1].header("X-Idempotency-Key").has_value());
  EXPECT_EQ(ControlPlaneClient::pathSegment("a/b?c"), "a%2Fb%3Fc");
}

TEST_F(ControlPlaneClientTest, VisitorCallsUseTheirOwnHeadersAndAnswers) {
  backend.on("GET", "/api/v1/network/visitor",
             {FakeResponse::json(204, ""),
              FakeResponse::json(200, R"({"data":{"visitor_ip":"8.8.8.8"}})")});
  CorvaneRequestCancellation token(clock);
  // A 204 with no body yields an empty object rather than a parse error.
  EXPECT_EQ(run(client().displayVisitor(token)), Json::object());
  EXPECT_EQ(run(client().visitor(backend.baseUrl(), token, CorvaneApiIdentity{"acct", "dev"}, 2s)),
            Json::parse(R"({"data":{"visitor_ip":"8.8.8.8"}})"));
  const auto requests = backend.requests("GET", "/api/v1/network/visitor");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, (testing::FakeHeaders{{"purpose", "display"}}));
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer acct");
  EXPECT_EQ(requests[1].header("X-Device-Credential"), "dev");
  // Different remote ports mean the two calls went over separate connections.
  EXPECT_NE(requests[0].remotePort, requests[1].remotePort);

  // Registered only after the earlier requests were read, this gives the route a new answer: a
  // success status whose body is not JSON must surface as a format error.
  backend.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, "not json"));
  EXPECT_THROW(run(client().visitor(backend.baseUrl(), token, std::nullopt, 2s)),
               CorvaneFormatException);
}

}  // namespace
}  // namespace corvane::api
