/*
 * Runs connection profile issues against a scripted local backend and checks the requests sent,
 * the mapped profile, the fallback candidates, the log lines and the errors raised. A test scripts
 * the issue answer and, where needed, the node preparation, then runs the service's task to its
 * end and reads back what the backend received. Two further groups check, without a backend, which
 * errors count as transient and how a candidate is labelled. Scripts have to be in place before
 * the task runs, and tests that loop over cases clear recorded state between them where it would
 * blur the result.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using domain::VpnProfile;
using domain::VpnProtocol;
using testing::FakeResponse;
using testing::TaskProbe;

constexpr const char *kIssuePath = "/api/v1/connection-profiles";
// The answers name this address as "/nodes/prepare"; the requests are expected under the API
// prefix.
constexpr const char *kPreparePath = "/api/v1/nodes/prepare";

// Holds no DNS line, so the one in the finished profile can come only from the answer's DNS
// policy.
constexpr const char *kTemplate =
    "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\n\n"
    "[Peer]\nPublicKey = {{server.amneziawg_public_key}}\nEndpoint = 203.0.113.7:51820\n"
    "AllowedIPs = 0.0.0.0/0\n";

// The values differ by protocol, which lets an expected body show which key was chosen.
const ClientKeyMap kPublicKeys = {{"wireguard", "wg-pub"}, {"amneziawg", "awg-pub"}};
const ClientKeyMap kPrivateKeys = {{"wireguard", "wg-priv"}, {"amneziawg", "awg-priv"}};

VpnProfile locationProfile() {
  VpnProfile profile;
  profile.id = "backend-location-de-fra";
  profile.name = "Frankfurt";
  profile.protocol = VpnProtocol::wireGuard;
  profile.country = "DE";
  profile.city = "Frankfurt";
  // The selection is read from these tags: they come back in the request as selection_mode "auto",
  // region_slug "de-fra" and server_category_slug "standard".
  profile.tags = {"backend", "backend-selection:auto", "backend-region-slug:de-fra",
                  "backend-primary-category-slug:standard", "backend-available-protocol-slug:wg"};
  return profile;
}

VpnProfile exactServerProfile() {
  VpnProfile profile = locationProfile();
  profile.id = "backend-server-fra-1";
  // Replaces the whole tag list, so no region or category is left over and the request names the
  // server by its slug.
  profile.tags = {"backend", "backend-selection:manual", "backend-server-slug:fra-1",
                  "backend-protocol-type:WireGuard", "backend-available-protocol-slug:wg"};
  return profile;
}

ControlPlaneProtocol wireGuardProtocol() {
  ControlPlaneProtocol protocol;
  protocol.protocol = VpnProtocol::wireGuard;
  protocol.name = "WireGuard";
  protocol.slug = "wg";
  protocol.protocolType = "wireguard";
  return protocol;
}

// An issue answer with a node to prepare at `prepareUrl` and two usable candidates.
Json issueAnswer(const Json &connection) {
  // The middle candidate names no protocol and is dropped, so the two usable ones get ranks 1 and
  // 2. The protocol type is in mixed case, and the key lookup has to cope with that.
  Json data = Json::parse(R"({
    "profile_id": "prof-9",
    "server": {"name": "Frankfurt 2", "region": {"country_code": "de", "city_name": "Frankfurt"}},
    "protocol": {"name": "AmneziaWG", "protocol_type": "AmneziaWG", "config_format": "wireguard"},
    "dns_policy": {"servers": ["9.9.9.9"]},
    "selection": {"fallback_candidates": [
      {"server_id": 4, "server_name": "Paris 1", "protocol_id": 9, "protocol_type": "WireGuard",
       "protocol_name": "WireGuard"},
      {"server_slug": "x"},
      {"server_slug": "ams-2", "protocol_slug": "vless-reality"}]}
  })");
  data["client_config"] = kTemplate;
  data["connection"] = connection;
  return Json{{"data", data}};
}

// The address is relative and has to be resolved against the API. The error text "busy" is
// expected again in the log line about the prepare strategy.
Json preparedConnection() {
  return Json::parse(R"({"strategy":"node_prepare_then_connect","node_prepare_url":"/nodes/prepare",
                         "authorization_token":"node-token","node_prepare_error":"busy"})");
}

constexpr const char *kPreparedNode =
    R"({"data":{"server_public_key":"srv-pub","client_address":"10.8.0.2/32"}})";

class ConnectionProfileIssueTest : public ::testing::Test, public testing::ServiceFixture {
 protected:
  // The credential "guest-1" is what the tests later look for in the device header and in the
  // returned identity.
  void SetUp() override { scriptGuest({"guest-1"}); }

  void answerIssue(const Json &answer) {
    backend.on("POST", kIssuePath, FakeResponse::json(200, answer.dump()));
  }

  // The profile's tags decide the selection mode, so a manual profile can go through here too. The
  // country "de" reaches the backend as an upper-case header, and the last argument is the
  // telemetry flag of the client metadata.
  QCoro::Task<IssuedProfile> issueAuto(std::shared_ptr<ControlPlaneService> service,
                                       Json pair = Json::object(),
                                       Json preferences = Json::object(),
                                       std::optional<ControlPlaneProtocol> preferred = {},
                                       VpnProfile profile = locationProfile()) {
    return service->issue(std::move(profile), std::move(pair), std::move(preferences), kPrivateKeys,
                          kPublicKeys, std::string("de"), Json{{"split_tunnel", false}},
                          std::move(preferred), true);
  }

  // Reads the latest issue request, so in a loop each case sees its own body. With no request it
  // gives a null value instead of failing on an empty list.
  Json sentBody() const {
    const auto requests = backend.requests("POST", kIssuePath);
    return requests.empty() ? Json() : Json::parse(requests.back().body);
  }
};

// Follows one automatic issue from end to end: request, node preparation, mapping, candidates and
// log.
TEST_F(ConnectionProfileIssueTest, AutomaticIssueSendsItsSelectionPreparesTheNodeAndMaps) {
  answerIssue(issueAnswer(preparedConnection()));
  backend.on("POST", kPreparePath, FakeResponse::json(200, kPreparedNode));

  const IssuedProfile issued =
      run(issueAuto(makeService(), Json::parse(R"({"server_id":12,"protocol_id":"3"})"),
                    Json::parse(R"({"protocol_test_context":{"ranked":["wg"]},"dns":"secure"})")));

  const auto issues = backend.requests("POST", kIssuePath);
  ASSERT_EQ(issues.size(), 1u);
  // Compared as text, so the order of the members counts as well. The protocol id goes in as the
  // string "3" and is sent as a number, and protocol_test_context moves out of the preferences to
  // the top level.
  EXPECT_EQ(issues[0].body,
            R"({"selection_mode":"auto","region_slug":"de-fra","server_category_slug":"standard",)"
            R"("client_public_keys":{"amneziawg":"awg-pub","wireguard":"wg-pub"},)"
            R"("auto_preferred_pair":{"server_id":12,"protocol_id":3},)"
            R"("protocol_test_context":{"ranked":["wg"]},)"
            R"("client_metadata":{"source":"corvane-velkit","platform":"windows",)"
            R"("app_version":"2.4.1","locale":"en_US","telemetry_enabled":true},)"
            R"("server_side_node_prepare":true,"client_preferences":{"dns":"secure"},)"
            R"("features":{"split_tunnel":false}})");
  EXPECT_EQ(issues[0].header("X-Device-Credential"), "guest-1");
  EXPECT_EQ(issues[0].header("X-Corvane-Compatibility-Country"), "DE");
  // Only the prefix of the idempotency key is checked.
  EXPECT_TRUE(
      issues[0].header("X-Idempotency-Key").value_or("").starts_with("connection-profile-"));

  // The AmneziaWG answer sends the AmneziaWG key, and no identity, with the preparation.
  const auto prepares = backend.requests("POST", kPreparePath);
  ASSERT_EQ(prepares.size(), 1u);
  EXPECT_EQ(prepares[0].body,
            R"({"authorization_token":"node-token","client_public_key":"awg-pub"})");
  EXPECT_FALSE(prepares[0].header("X-Device-Credential").has_value());

  EXPECT_EQ(issued.identity, (CorvaneApiIdentity{std::nullopt, "guest-1"}));
  EXPECT_EQ(issued.profileId, "prof-9");
  // The response is kept as it was issued: its client_config still holds the placeholders that the
  // mapped profile has filled.
  EXPECT_EQ(issued.response, issueAnswer(preparedConnection())["data"]);
  EXPECT_EQ(issued.nodePrepareResult,
            Json::parse(R"({"server_public_key":"srv-pub","client_address":"10.8.0.2/32"})"));
  EXPECT_EQ(issued.profile.id, "prof-9");
  // AmneziaWG has no value of its own here; it maps to the WireGuard protocol and differs in the
  // keys used.
  EXPECT_EQ(issued.profile.protocol, VpnProtocol::wireGuard);
  // The AmneziaWG private key is filled in because the answer's type picks it. The template has no
  // DNS line, so one is inserted when the [Peer] header is reached, which puts it after the blank
  // line.
  EXPECT_EQ(issued.profile.rawConfig,
            "[Interface]\nPrivateKey = awg-priv\nAddress = 10.8.0.2/32\n\nDNS = 9.9.9.9\n"
            "[Peer]\nPublicKey = srv-pub\nEndpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n");
  ASSERT_EQ(issued.fallbackCandidates.size(), 2u);
  EXPECT_EQ(issued.fallbackCandidates[0].rank, 1);
  // This candidate is plain WireGuard, so it carries the WireGuard public key although the issued
  // profile itself is AmneziaWG.
  EXPECT_EQ(issued.fallbackCandidates[0].selection,
            Json::parse(R"({"selection_mode":"manual","server_id":4,"protocol_id":9,
                            "client_public_key":"wg-pub"})"));
  EXPECT_EQ(issued.fallbackCandidates[1].rank, 2);
  // A candidate that names no WireGuard type gets no client key at all.
  EXPECT_EQ(issued.fallbackCandidates[1].selection,
            Json::parse(R"({"selection_mode":"manual","server_slug":"ams-2",
                            "protocol_slug":"vless-reality"})"));

  // The public keys may appear in these lines; the loop after it checks that tokens, credentials
  // and private keys do not.
  for (const char *line : {
           R"(POST /connection-profiles starting: selection_mode=auto, region_slug=de-fra, )"
           R"(server_category_slug=standard, )"
           R"(client_public_keys={"amneziawg":"awg-pub","wireguard":"wg-pub"}, )"
           R"(auto_preferred_pair={"server_id":12,"protocol_id":3}, )"
           R"(protocol_test_context={"ranked":["wg"]}, features={"split_tunnel":false})",
           "POST /connection-profiles completed: profile_id=prof-9, protocol_name=AmneziaWG, "
           "protocol_type=AmneziaWG, config_format=wireguard, has_client_config=true, "
           "has_client_config_outbound=false, connection_strategy=node_prepare_then_connect, "
           "fallback_candidates=2",
           "Connection profile prepare strategy: node_prepare_then_connect (prepared by this "
           "device, control plane reported busy).",
           "Node prepare completed: server_public_key=srv-pub, client_address=10.8.0.2/32",
           "Backend supplied 2 fallback candidates: #1 Paris 1 / WireGuard, #2 ams-2 / "
           "vless-reality",
       }) {
    EXPECT_TRUE(logs.contains("debug", line)) << line;
  }
  for (const char *secret : {"node-token", "guest-1", "awg-priv", "wg-priv"}) {
    EXPECT_FALSE(logs.mentions(secret)) << secret;
  }
}

// Checks which optional members the request carries for four combinations of profile, pair and
// preferred protocol.
TEST_F(ConnectionProfileIssueTest, SelectionExtrasAndCandidatesOnlyForAutomaticIssues) {
  Json answer = issueAnswer(Json{{"strategy", "direct"}});
  // The list stands directly in the data here, while the one under selection is emptied, so the
  // single candidate expected below must come from this place.
  answer["data"]["fallback_candidates"] = Json::parse(R"([{"server_id":5,"protocol_id":6}])");
  answer["data"]["selection"] = Json::object();
  // Without node preparation there is nothing to fill a template with.
  answer["data"]["client_config"] = "opaque";
  answerIssue(answer);
  // Preparation would fail if it were asked for, so a needless call cannot pass unnoticed; the
  // request list is checked after the loop too.
  backend.on("POST", kPreparePath, FakeResponse::json(500, "unexpected"));
  const Json context = Json::parse(R"({"ranked":["wg"]})");
  const Json goodPair = Json::parse(R"({"server_id":12,"protocol_id":3})");
  struct Case {
    const char *name;
    VpnProfile profile;
    Json pair;
    Json preferences;
    std::optional<ControlPlaneProtocol> preferred;
    std::vector<std::string> keys;
    std::size_t candidates;
  };
  const std::vector<std::string> clientMembers = {"client_metadata", "server_side_node_prepare"};
  // Builds the expected names in the order sent: selection, client members, optional tail, then
  // features.
  auto keysWith = [&](std::vector<std::string> selection, std::vector<std::string> tail) {
    selection.insert(selection.end(), clientMembers.begin(), clientMembers.end());
    selection.insert(selection.end(), tail.begin(), tail.end());
    selection.push_back("features");
    return selection;
  };
  // The pair is sent only for an automatic issue without a preferred protocol, and only with both
  // ids usable; a server id of 0 is not. An empty test context is left out. Preferences that held
  // nothing but the context leave no client_preferences member behind.
  const std::vector<Case> cases = {
      {"manual: neither extra, no candidates",
       exactServerProfile(),
       goodPair,
       {{"protocol_test_context", context}, {"dns", "x"}},
       wireGuardProtocol(),
       keysWith({"selection_mode", "server_slug", "protocol_slug", "client_public_key"},
                {"client_preferences"}),
       0},
      {"automatic with a preferred protocol: the context but no pair",
       locationProfile(),
       goodPair,
       {{"protocol_test_context", context}},
       wireGuardProtocol(),
       keysWith({"selection_mode", "region_slug", "server_category_slug", "protocol_slug",
                 "client_public_keys", "protocol_test_context"},
                {}),
       1},
      {"a pair with server 0", locationProfile(), Json::parse(R"({"server_id":0,"protocol_id":3})"),
       Json::object(), std::nullopt,
       keysWith({"selection_mode", "region_slug", "server_category_slug", "client_public_keys"},
                {}),
       1},
      {"a pair without a protocol",
       locationProfile(),
       Json::parse(R"({"server_id":12})"),
       {{"protocol_test_context", Json::object()}},
       std::nullopt,
       keysWith({"selection_mode", "region_slug", "server_category_slug", "client_public_keys"},
                {}),
       1},
  };
  auto service = makeService();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const IssuedProfile issued =
        run(issueAuto(service, c.pair, c.preferences, c.preferred, c.profile));
    const Json body = sentBody();
    std::vector<std::string> keys;
    for (const auto &item : body.items()) keys.push_back(item.key());
    // Compares the names in sequence, so a member that is missing, added or moved fails the case.
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(
        body.value("client_preferences", Json::object()).contains("protocol_test_context"));
    EXPECT_EQ(issued.fallbackCandidates.size(), c.candidates);
  }
  EXPECT_TRUE(backend.requests("POST", kPreparePath).empty());
  EXPECT_TRUE(logs.contains("debug", "No node prepare step required."));
  EXPECT_TRUE(logs.contains("debug",
                            "Connection profile prepare strategy: direct (prepared by "
                            "this device)."));
}

// A failure that another server might not have is wrapped together with the fallback candidates.
// Refusals and faulty answers pass through in their own type.
TEST_F(ConnectionProfileIssueTest, PreparationFailuresAreWrappedOnlyWhenTransient) {
  struct Case {
    const char *name;
    Json connection;
    // None where the request never reaches the scripted backend: the node is unreachable or the
    // answer is rejected first.
    std::optional<FakeResponse> prepare;
    // "preparation" for the wrapped failure, else the type that passes unchanged.
    std::string outcome;
    std::optional<int> status;
    std::string message;
    std::string logLine;
  };
  Json insecure = preparedConnection();
  insecure["node_prepare_url"] = "http://node.example.test/prepare";
  Json unreachable = preparedConnection();
  // Nothing listens on port 1 of this machine.
  unreachable["node_prepare_url"] = "http://127.0.0.1:1/prepare";
  Json incomplete = preparedConnection();
  incomplete.erase("authorization_token");
  const std::vector<Case> cases = {
      {"server busy", preparedConnection(), FakeResponse::json(503, R"({"detail":"busy"})"),
       "preparation", 503, "VPN node preparation failed.",
       R"(/connection-profiles node prepare failed with HTTP 503: {"detail":"busy"})"},
      {"request timeout status", preparedConnection(), FakeResponse::json(408, ""), "preparation",
       408, "VPN node preparation failed.",
       "/connection-profiles node prepare failed with HTTP 408: empty response"},
      {"unreachable node", unreachable, std::nullopt, "preparation", std::nullopt,
       "VPN node preparation failed.", "Node prepare failed: CorvaneTransportException."},
      {"bad request", preparedConnection(), FakeResponse::json(400, "no"), "api", 400, "",
       "/connection-profiles node prepare failed with HTTP 400: no"},
      {"forbidden", preparedConnection(), FakeResponse::json(403, "denied"), "api", 403, "",
       "/connection-profiles node prepare failed with HTTP 403: denied"},
      {"missing node data", incomplete, std::nullopt, "control plane", std::nullopt,
       "Connection profile is missing node prepare data.",
       "Node prepare failed: ControlPlaneException."},
      {"insecure address", insecure, std::nullopt, "control plane", std::nullopt,
       "Connection profile names an insecure node prepare address.",
       "Node prepare failed: ControlPlaneException."},
  };
  auto service = makeService();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    // The service and the recorder serve every case, so a line left from an earlier one could
    // satisfy the log check below.
    logs.lines.clear();
    answerIssue(issueAnswer(c.connection));
    if (c.prepare) backend.on("POST", kPreparePath, *c.prepare);
    // Stays "issued" when nothing is thrown, which matches no expected outcome and so fails the
    // case.
    std::string outcome = "issued";
    try {
      run(issueAuto(service));
    } catch (const ConnectionProfilePreparationException &error) {
      outcome = "preparation";
      EXPECT_EQ(std::string(error.what()), c.message);
      // The wrapped error keeps the profile id and the candidates, which a caller needs to go on
      // with the next one.
      EXPECT_EQ(error.profileId(), "prof-9");
      ASSERT_EQ(error.fallbackCandidates().size(), 2u);
      EXPECT_EQ(error.fallbackCandidates()[1].candidate["server_slug"], "ams-2");
      EXPECT_TRUE(isTransientConnectionProfileError(std::make_exception_ptr(error)));
      // The original failure travels inside as the cause. An HTTP answer must have the expected
      // status; a transport failure has none.
      try {
        std::rethrow_exception(error.cause());
      } catch (const CorvaneApiException &cause) {
        EXPECT_EQ(std::optional<int>(cause.statusCode()), c.status);
      } catch (const CorvaneTransportException &cause) {
        EXPECT_EQ(c.status, std::nullopt) << cause.what();
      }
    } catch (const CorvaneApiException &error) {
      outcome = "api";
      EXPECT_EQ(std::optional<int>(error.statusCode()), c.status);
    } catch (const ControlPlaneException &error) {
      outcome = "control plane";
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(logs.contains("error", c.logLine));
    EXPECT_FALSE(logs.mentions("node-token"));
    // Nothing but this machine's fake backend is ever asked.
    for (const auto &request : backend.requests()) {
      EXPECT_TRUE(request.path == kIssuePath || request.path == kPreparePath ||
                  request.path == "/api/v1/guest/bootstrap")
          << request.path;
    }
  }
}

// With the completed flag and a result in the answer, that result fills the template just as a
// prepared node's answer would, and no preparation is requested. The "busy" error still in the
// answer does not change this.
TEST_F(ConnectionProfileIssueTest, ControlPlanePreparedNodeNeedsNoRequest) {
  Json connection = preparedConnection();
  connection["node_prepare_completed"] = true;
  // Takes the inner data, since the result stands in the answer without an envelope.
  connection["node_prepare_result"] = Json::parse(kPreparedNode)["data"];
  answerIssue(issueAnswer(connection));
  const IssuedProfile issued = run(issueAuto(makeService()));
  EXPECT_TRUE(backend.requests("POST", kPreparePath).empty());
  EXPECT_EQ(issued.nodePrepareResult["server_public_key"], "srv-pub");
  EXPECT_NE(issued.profile.rawConfig.find("PublicKey = srv-pub"), std::string::npos);
  EXPECT_TRUE(logs.contains("debug",
                            "Connection profile prepare strategy: node_prepare_then_connect "
                            "(prepared by the control plane)."));
}

// Checks that a failed issue is raised in its own type, after one request at most.
TEST_F(ConnectionProfileIssueTest, IssueFailuresReachTheCallerUnchanged) {
  struct Case {
    const char *name;
    std::optional<FakeResponse> issue;  // none: no guest either
    std::string expected;
    std::string logLine;
  };
  Json empty = issueAnswer(Json{{"strategy", "direct"}});
  // A configuration of white space alone counts as empty.
  empty["data"]["client_config"] = "  ";
  // An empty log line means that the log is not checked for that case.
  const std::vector<Case> cases = {
      {"no identity", std::nullopt, "ControlPlaneException: Device credential is unavailable.", ""},
      {"refused", FakeResponse::json(422, R"({"detail":"no capacity"})"),
       "CorvaneApiException: 422",
       R"(/connection-profiles failed with HTTP 422: {"detail":"no capacity"})"},
      {"not JSON", FakeResponse::json(200, "{broken"), "CorvaneFormatException",
       "POST /connection-profiles failed before response: "},
      {"empty configuration", FakeResponse::json(200, empty.dump()),
       "ControlPlaneException: Backend returned an empty VPN config.", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    logs.lines.clear();
    // Forgets the stored credential, so that each case obtains its own. Otherwise the case without
    // an identity could find one from before.
    secure->removeAll();
    if (c.issue) {
      scriptGuest({"guest-1"});
      backend.on("POST", kIssuePath, *c.issue);
    } else {
      // With the guest bootstrap failing there is no device credential, and the issue must stop
      // before its request is sent.
      backend.on("POST", "/api/v1/guest/bootstrap", FakeResponse::json(500, "down"));
    }
    std::string outcome;
    try {
      run(issueAuto(makeService()));
    } catch (const ControlPlaneException &error) {
      outcome = "ControlPlaneException: " + error.message();
    } catch (const CorvaneApiException &error) {
      outcome = "CorvaneApiException: " + std::to_string(error.statusCode());
    } catch (const CorvaneFormatException &) {
      outcome = "CorvaneFormatException";
    }
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(backend.requests("POST", kIssuePath).size(), c.issue ? 1u : 0u);
    if (!c.logLine.empty()) {
      bool found = false;
      for (const auto &[level, message] : logs.lines) {
        // Compared by prefix, since the text after it can carry details of the failure.
        found = found || (level == "error" && message.starts_with(c.logLine));
      }
      EXPECT_TRUE(found) << c.logLine;
    }
  }
}

// Uses the fixture's clock to reach the time limit without waiting for it.
TEST_F(ConnectionProfileIssueTest, IssueTimeOutIsLoggedAndRaised) {
  FakeResponse slow = FakeResponse::json(200, "{}");
  slow.delayBeforeHeaders = 60s;
  backend.on("POST", kIssuePath, slow);
  auto service = makeService();
  TaskProbe<IssuedProfile> probe(issueAuto(service));
  // Waits up to 50 steps of 20 ms, one second, for the request to arrive. The clock may move only
  // after that, because time that passes before the request starts does not count against its
  // limit.
  for (int i = 0; i < 50 && backend.requests("POST", kIssuePath).empty(); ++i) probe.runFor(20ms);
  ASSERT_EQ(backend.requests("POST", kIssuePath).size(), 1u);
  clock->advance(service->worstCaseRequestDuration() + 1s);
  // Five real seconds are far less than the 60 the answer is held back, so finishing in time shows
  // that the time limit ended the task.
  ASSERT_TRUE(probe.runFor(5s));
  EXPECT_THROW(probe.result(), CorvaneTimeoutException);
  bool found = false;
  for (const auto &[level, message] : logs.lines) {
    found =
        found || (level == "error" && message.starts_with("POST /connection-profiles timed out: "));
  }
  EXPECT_TRUE(found);
}

// A fallback issue takes its selection from the candidate, not from the profile: the body names
// server 4, and the profile's slug "fra-1" does not appear.
TEST_F(ConnectionProfileIssueTest, FallbackIssueSendsTheCandidateSelectionAsItIs) {
  Json answer = issueAnswer(preparedConnection());
  // Without a type in the answer, the key choice has to fall back on the catalogue protocol.
  answer["data"]["protocol"].erase("protocol_type");
  answerIssue(answer);
  backend.on("POST", kPreparePath, FakeResponse::json(200, kPreparedNode));
  ConnectionFallbackCandidate candidate;
  // The rank does not go into the request; it shows up as "#2" in the log lines.
  candidate.rank = 2;
  candidate.selection = Json::parse(
      R"({"selection_mode":"manual","server_id":4,"protocol_id":9,"client_public_key":"wg-pub"})");
  candidate.candidate = Json::parse(R"({"server_id":4,"protocol_id":9})");

  auto service = makeService();
  const IssuedProfile issued =
      run(service->issueFallback(exactServerProfile(), candidate,
                                 Json::parse(R"({"protocol_test_context":{"ranked":["wg"]}})"),
                                 kPrivateKeys, kPublicKeys, std::nullopt, Json::object(), false));

  // The test context given in the preferences is not sent for a fallback, and empty features are
  // left out. The telemetry flag follows the last argument, false here.
  EXPECT_EQ(sentBody(), Json::parse(R"({"selection_mode":"manual","server_id":4,"protocol_id":9,
      "client_public_key":"wg-pub","client_metadata":{"source":"corvane-velkit",
      "platform":"windows","app_version":"2.4.1","locale":"en_US","telemetry_enabled":false},
      "server_side_node_prepare":true})"));
  // The answer lists two usable candidates, as the log line counts, but a fallback issue hands
  // none on; the caller keeps working through the list it already has.
  EXPECT_TRUE(issued.fallbackCandidates.empty());
  // The catalogue profile's protocol type picks the key when the answer names none.
  EXPECT_EQ(Json::parse(backend.requests("POST", kPreparePath)[0].body)["client_public_key"],
            "wg-pub");
  EXPECT_TRUE(logs.contains(
      "debug",
      "POST /connection-profiles fallback #2 starting: selection_mode=manual, server_id=4, "
      "protocol_id=9, client_public_key=wg-pub"));
  EXPECT_TRUE(
      logs.contains("debug",
                    "POST /connection-profiles completed for fallback #2: profile_id=prof-9, "
                    "protocol_name=AmneziaWG, protocol_type=null, config_format=wireguard, "
                    "has_client_config=true, has_client_config_outbound=false, "
                    "connection_strategy=node_prepare_then_connect, fallback_candidates=2"));
}

// Fixes which failures justify trying the next candidate.
TEST(ConnectionProfileErrorTest, TransientErrorsAreThoseWorthAnotherCandidate) {
  auto apiError = [](int status) {
    return std::make_exception_ptr(CorvaneApiException(CorvaneApiResponse{status, "", QUrl()}));
  };
  struct Case {
    const char *name;
    std::exception_ptr error;
    bool transient;
  };
  // Status 408 and the range 500 to 599 are transient; 429 and 600 mark what lies outside.
  // Transport failures count except for an undecodable body, and a wrapped preparation error is
  // judged by its cause: 502 yes, 422 no. A thrown int and an empty pointer must give false
  // instead of escaping.
  const std::vector<Case> cases = {
      {"408", apiError(408), true},
      {"500", apiError(500), true},
      {"599", apiError(599), true},
      {"429", apiError(429), false},
      {"401", apiError(401), false},
      {"600", apiError(600), false},
      {"time-out", std::make_exception_ptr(CorvaneTimeoutException("t")), true},
      {"connection",
       std::make_exception_ptr(
           CorvaneTransportException(CorvaneTransportException::Kind::connection, "c")),
       true},
      {"protocol",
       std::make_exception_ptr(
           CorvaneTransportException(CorvaneTransportException::Kind::protocol, "p")),
       true},
      {"closed client",
       std::make_exception_ptr(
           CorvaneTransportException(CorvaneTransportException::Kind::closed, "c")),
       true},
      {"undecodable body",
       std::make_exception_ptr(
           CorvaneTransportException(CorvaneTransportException::Kind::body, "b")),
       false},
      {"cancelled", std::make_exception_ptr(CorvaneRequestCancelled()), false},
      {"format", std::make_exception_ptr(CorvaneFormatException("f")), false},
      {"parser", std::make_exception_ptr(parser::VpnConfigFormatException("f")), false},
      {"control plane", std::make_exception_ptr(ControlPlaneException("m")), false},
      {"no endpoint", std::make_exception_ptr(CorvaneNoEndpointError()), false},
      {"wrapped server error",
       std::make_exception_ptr(ConnectionProfilePreparationException(apiError(502), "p", {})),
       true},
      {"wrapped refusal",
       std::make_exception_ptr(ConnectionProfilePreparationException(apiError(422), "p", {})),
       false},
      {"not an exception", std::make_exception_ptr(42), false},
      {"nothing", std::exception_ptr(), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isTransientConnectionProfileError(c.error), c.transient) << c.name;
  }
}

TEST(ConnectionProfileErrorTest, CandidateLabelNamesServerAndProtocol) {
  struct Case {
    const char *candidate;
    const char *label;
  };
  // Name goes before slug and slug before id. A blank name is skipped, so the second case shows
  // server id 42. An id may be a number or digits in a string, "9", but "x" is neither and leaves
  // the plain word "server".
  const std::vector<Case> cases = {
      {R"({"server_name":"Paris 1","server_slug":"par-1","protocol_name":"WireGuard",
           "protocol_slug":"wg"})",
       "Paris 1 / WireGuard"},
      {R"({"server_name":" ","server_id":42,"protocol_slug":"wg","protocol_id":9})", "42 / wg"},
      {R"({"server_slug":"ams-2","protocol_id":"9"})", "ams-2 / 9"},
      {R"({"server_id":"x","protocol_name":null})", "server / protocol"},
  };
  for (const Case &c : cases) {
    ConnectionFallbackCandidate candidate;
    candidate.candidate = Json::parse(c.candidate);
    EXPECT_EQ(label(candidate), c.label) << c.candidate;
  }
}

}  // namespace
}  // namespace corvane::api
