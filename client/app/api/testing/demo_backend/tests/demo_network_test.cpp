/*
 * Calls DemoNetwork directly, with hand-built requests and no server, and parses the answers back
 * from their bodies. A WireGuard connection takes two steps: issue() returns a config with an
 * authorization token, and prepareNode() spends that token together with a client key. visitor()
 * then tells from a source address which issued server a request came through. The fixture stands
 * in for running wg with a callback that logs the arguments and returns wgWorks, so no real
 * interface is needed.
 */
#include "client/app/api/testing/demo_backend/demo_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::api::demo {
namespace {

using testing::FakeResponse;
using testing::RecordedRequest;

constexpr const char *kServerKey = "nLmkYDWpx7DbIpOfkfv0svEgYQAIUCw+eelIdF9f4xg=";
// Two client keys let a test tell a returning client from a new one.
constexpr const char *kClientKey = "AVdNnxnd/PL2fjqX6miJih2XqhMtHbh1NL9MMXPcpDA=";
constexpr const char *kOtherClientKey = "51YRFqqjqEZY8WDX1CxI2I40QoCEM8BRzgbl1a4lokw=";

class DemoNetworkTest : public ::testing::Test {
 protected:
  DemoNetworkConfig config() {
    DemoNetworkConfig made;
    made.wireGuardPublicKey = kServerKey;
    made.wireGuardInterface = "cvd42w";
    made.wgProgram = "/usr/bin/wg";
    made.openVpnCa = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
    made.openVpnPassword = "secret-of-this-run";
    return made;
  }
  // The callback reaches commands and wgWorks through this, and both are initialised after
  // network, so it must not run while network is being constructed. It reads wgWorks at each call,
  // which lets a test make wg fail halfway through.
  DemoNetwork network{config(), [this](const std::vector<std::string> &arguments) {
                        commands.push_back(arguments);
                        return wgWorks;
                      }};
  std::vector<std::vector<std::string>> commands;
  bool wgWorks = true;

  // Only the method and body are filled in; the path, headers and remote address stay empty.
  static RecordedRequest post(const Json &body) {
    RecordedRequest request;
    request.method = "POST";
    request.body = body.dump();
    return request;
  }
  static Json data(const FakeResponse &response) { return Json::parse(response.body)["data"]; }
};

// Each row posts one selection. A null type marks a refusal, whose row ends after the status and
// message checks; the other rows go on to compare the protocol, the server and the config text.
TEST_F(DemoNetworkTest, IssuesTheProtocolsThatRunHereAndRefusesTheOthers) {
  struct Case {
    const char *name;
    Json selection;
    int status;
    const char *type;
    std::int64_t server;
  };
  // Support depends on the protocol and on the server: protocol 3 is issued on server 102 but
  // refused with 422 on 301. An unknown server is a 404 instead, whatever the protocol.
  const Case cases[] = {
      {"auto without a location", {{"selection_mode", "auto"}}, 201, "wireguard", 101},
      {"auto in a region",
       {{"selection_mode", "auto"}, {"region_slug", "nl-ams"}},
       201,
       "wireguard",
       201},
      {"OpenVPN pinned", {{"server_id", 102}, {"protocol_id", 3}}, 201, "openvpn", 102},
      {"AmneziaWG pinned", {{"server_id", 101}, {"protocol_id", 2}}, 422, nullptr, 0},
      {"VLESS pinned", {{"server_slug", "de-fra-1"}, {"protocol_slug", "vless"}}, 422, nullptr, 0},
      {"a protocol the server lacks", {{"server_id", 301}, {"protocol_id", 3}}, 422, nullptr, 0},
      {"an unknown server", {{"server_id", 999}}, 404, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FakeResponse answer = network.issue(post(c.selection));
    ASSERT_EQ(answer.status, c.status) << answer.body;
    if (c.type == nullptr) {
      if (c.status == 422) {
        EXPECT_EQ(Json::parse(answer.body)["message"],
                  "This protocol is unavailable for this location.");
      }
      continue;
    }
    const Json issued = data(answer);
    EXPECT_EQ(issued["protocol"]["protocol_type"], c.type);
    EXPECT_EQ(issued["server"]["id"], c.server);
    const std::string config = issued["client_config"];
    if (std::string(c.type) == "wireguard") {
      EXPECT_NE(config.find("Endpoint = 198.51.100.1:51820"), std::string::npos) << config;
      // The issued config still holds the placeholder; the real server key arrives later, as
      // server_public_key in the answer of prepareNode().
      EXPECT_NE(config.find("{{server.wireguard_public_key}}"), std::string::npos);
      EXPECT_EQ(issued["connection"]["strategy"], "node_prepare_then_connect");
      EXPECT_EQ(issued["connection"]["node_prepare_url"], "/demo/node-prepare");
    } else {
      EXPECT_NE(config.find("remote 198.51.100.1 1194"), std::string::npos) << config;
      EXPECT_NE(config.find("<ca>\n-----BEGIN CERTIFICATE-----"), std::string::npos) << config;
      EXPECT_EQ(issued["runtime_credentials"]["password"], "secret-of-this-run");
      EXPECT_EQ(issued["client_config_format"], "openvpn");
    }
  }
  // Issuing runs no command, even for WireGuard; the peer is added only when the node is prepared.
  EXPECT_TRUE(commands.empty());
}

TEST_F(DemoNetworkTest, NodePreparationLetsEachKeyInOnceWithItsOwnAddress) {
  // Takes a fresh token for every call, since a token serves once, so the calls below differ only
  // in their key.
  const auto prepare = [&](const std::string &key) {
    const Json issued = data(network.issue(post({{"selection_mode", "auto"}})));
    return network.prepareNode(
        post({{"authorization_token", issued["connection"]["authorization_token"]},
              {"client_public_key", key}}));
  };
  const FakeResponse first = prepare(kClientKey);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(data(first)["server_public_key"], kServerKey);
  EXPECT_EQ(data(first)["client_address"], "203.0.113.2/32");
  ASSERT_EQ(commands.size(), 1u);
  // The /32 limits the peer to its single address, the same one the client was told.
  EXPECT_EQ(commands[0], (std::vector<std::string>{"/usr/bin/wg", "set", "cvd42w", "peer",
                                                   kClientKey, "allowed-ips", "203.0.113.2/32"}));
  // The same key keeps its address; another gets the next.
  EXPECT_EQ(data(prepare(kClientKey))["client_address"], "203.0.113.2/32");
  EXPECT_EQ(data(prepare(kOtherClientKey))["client_address"], "203.0.113.3/32");

  // A token serves once; a key must be one wg would read; a failing wg is the server's fault.
  const Json issued = data(network.issue(post({{"selection_mode", "auto"}})));
  const Json token = issued["connection"]["authorization_token"];
  // Three preparations have run wg by now; the three refusals below must add nothing to this
  // count.
  const std::size_t ran = commands.size();
  // The line break makes this more than a key, so it is refused before wg runs. The token is spent
  // all the same: the next call brings a good key with it and gets 401.
  EXPECT_EQ(network
                .prepareNode(post({{"authorization_token", token},
                                   {"client_public_key", "peer\nendpoint=1.2.3.4:1"}}))
                .status,
            422);
  EXPECT_EQ(
      network.prepareNode(post({{"authorization_token", token}, {"client_public_key", kClientKey}}))
          .status,
      401);
  // A token that was never issued gets the same 401 as a spent one.
  EXPECT_EQ(network
                .prepareNode(
                    post({{"authorization_token", "guessed"}, {"client_public_key", kClientKey}}))
                .status,
            401);
  EXPECT_EQ(commands.size(), ran);
  wgWorks = false;
  // issue() inside prepare still succeeds, as it runs no command, so the 503 comes from
  // prepareNode().
  EXPECT_EQ(prepare(kClientKey).status, 503);
}

TEST_F(DemoNetworkTest, VisitorTellsTheAddressAndWhetherItCameThroughATunnel) {
  // No node is prepared in this test, so visitor() has to match addresses from issuing alone.
  network.issue(post({{"server_id", 102}, {"protocol_id", 1}}));
  network.issue(post({{"server_id", 502}, {"protocol_id", 3}}));
  struct Case {
    const char *from;
    bool behind;
    std::int64_t server;
  };
  for (const Case &c : {Case{"198.51.100.2", false, 0}, Case{"203.0.113.2", true, 102},
                        Case{"203.0.113.130", true, 502}, Case{"203.0.112.2", false, 0}}) {
    SCOPED_TRACE(c.from);
    RecordedRequest request;
    request.remoteAddress = c.from;
    const Json seen = data(network.visitor(request));
    EXPECT_EQ(seen["visitor_ip"], c.from);
    EXPECT_EQ(seen["is_behind_corvane"], c.behind);
    if (c.behind) {
      EXPECT_EQ(seen["matched_server"]["id"], c.server);
    } else {
      EXPECT_TRUE(seen["matched_server"].empty());
    }
  }
}

}  // namespace
}  // namespace corvane::api::demo
