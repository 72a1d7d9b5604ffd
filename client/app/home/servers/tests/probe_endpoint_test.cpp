/*
 * Tests which host is probed for a profile. The large table feeds configurations of the WireGuard,
 * OpenVPN, sing-box and Xray kinds to the endpoint lookup, which picks its reader by the profile's
 * protocol. The tests after it cover splitting a host from its port, tidying a host, and the
 * health a server starts with, which depends in part on whether an endpoint is found.
 */
#include "client/app/home/servers/probe_endpoint.h"

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

using domain::VpnProtocol;

struct EndpointCase {
  const char *name;
  VpnProtocol protocol;
  std::string config;
  // Empty when the configuration must yield no endpoint at all.
  std::optional<std::string> host;
};

// Leaves the tags empty, so the profile does not count as one from the backend unless a test adds
// that tag.
domain::VpnProfile profileWith(VpnProtocol protocol, std::string config) {
  domain::VpnProfile profile;
  profile.id = "p";
  profile.protocol = protocol;
  profile.rawConfig = std::move(config);
  return profile;
}

TEST(ProbeEndpointTest, ReadsTheHostOfEachFamily) {
  const std::vector<EndpointCase> cases = {
      {"blank configuration", VpnProtocol::wireGuard, " \n\t ", std::nullopt},
      // WireGuard
      {"wireguard endpoint", VpnProtocol::wireGuard,
       "[Interface]\nPrivateKey = x\n[Peer]\nEndpoint = vpn.example.test:51820\n",
       "vpn.example.test"},
      {"wireguard bracketed IPv6", VpnProtocol::wireGuard, "[Peer]\r\nendpoint=[2001:db8::1]:51820",
       "2001:db8::1"},
      {"wireguard: first endpoint line without a port ends the lookup", VpnProtocol::wireGuard,
       "Endpoint = vpn.example.test\nEndpoint = other.example.test:51820", std::nullopt},
      {"wireguard: Endpoint without '=' is skipped", VpnProtocol::wireGuard,
       "Endpoint\rEndpoint = 192.0.2.1:443", "192.0.2.1"},
      {"wireguard: no endpoint", VpnProtocol::wireGuard, "[Interface]\nAddress = 10.0.0.2/32",
       std::nullopt},
      // OpenVPN
      {"openvpn remote", VpnProtocol::openVpn, "client\nremote ovpn.example.test 1194 udp\n",
       "ovpn.example.test"},
      {"openvpn: comments skipped, keyword in any case, host-less remote skipped",
       VpnProtocol::openVpn,
       "# remote commented.test 1\n; remote semi.test 1\nremote\nREMOTE\t 192.0.2.7", "192.0.2.7"},
      {"openvpn: no remote", VpnProtocol::openVpn, "client\ndev tun", std::nullopt},
      // sing-box family
      {"sing-box: direct outbound skipped", VpnProtocol::vless,
       R"({"outbounds":[{"type":"direct","server":"no.test","server_port":1},
           {"type":"vless","server":"sb.example.test","server_port":443}]})",
       "sb.example.test"},
      {"sing-box: port as text, 'port' when server_port is missing", VpnProtocol::singBox,
       R"({"outbounds":[{"type":"Trojan","server":"t.test","port":"8443"}]})", "t.test"},
      {"sing-box: outbound without a port skipped", VpnProtocol::hysteria2,
       R"({"outbounds":[{"type":"hysteria2","server":"a.test"},"junk",
           {"type":"hysteria2","server":"b.test","server_port":443}]})",
       "b.test"},
      {"sing-box: untyped, block and dns skipped", VpnProtocol::shadowsocks,
       R"({"outbounds":[{"server":"a.test","server_port":1},{"type":"BLOCK","server":"b.test","server_port":1},
           {"type":"dns","server":"c.test","server_port":53}]})",
       std::nullopt},
      {"sing-box: a server that is not text ends the lookup", VpnProtocol::vmess,
       R"({"outbounds":[{"type":"vmess","server":5,"server_port":1},
           {"type":"vmess","server":"later.test","server_port":1}]})",
       std::nullopt},
      {"sing-box: not JSON", VpnProtocol::trojan, "trojan://secret@host.test:443", std::nullopt},
      {"sing-box: outbounds not a list", VpnProtocol::singBox, R"({"outbounds":{}})", std::nullopt},
      // Xray
      {"xray: first proxy's first vnext", VpnProtocol::xray,
       R"({"outbounds":[{"protocol":"freedom","tag":"direct"},
           {"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"x.test","port":443},{"address":"y.test","port":1}]}}]})",
       "x.test"},
      {"xray: servers under another member", VpnProtocol::xray,
       R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"x.test","port":443}]}}]})",
       std::nullopt},
      {"xray: tag direct skipped, port as text", VpnProtocol::xray,
       R"({"outbounds":[{"protocol":"vless","tag":"DIRECT","settings":{"vnext":[{"address":"a.test","port":1}]}},
           {"protocol":"vmess","settings":{"vnext":[{"address":"b.test","port":"443"}]}}]})",
       "b.test"},
      {"xray: a tag that is not text ends the lookup", VpnProtocol::xray,
       R"({"outbounds":[{"protocol":"vless","tag":1,"settings":{"vnext":[{"address":"a.test","port":1}]}}]})",
       std::nullopt},
  };
  for (const EndpointCase &c : cases) {
    std::optional<ProbeEndpoint> endpoint =
        probeEndpointForProfile(profileWith(c.protocol, c.config));
    // Compares the host alone, so a wrong port would not fail this table; ports are checked in the
    // host and port test below.
    EXPECT_EQ(endpoint ? std::optional<std::string>(endpoint->host) : std::nullopt, c.host)
        << c.name;
  }
}

TEST(ProbeEndpointTest, ParseHostPort) {
  struct Case {
    std::string text;
    std::optional<HostPort> expected;
  };
  // Without brackets the last colon separates the port, so "2001:db8::1:443" splits into
  // 2001:db8::1 and 443. Both parts must be present and the port must be a number. The port of
  // twenty nines exceeds even 64 bits, and must give no result instead of a wrapped value or an
  // exception.
  const std::vector<Case> cases = {
      {"host.test:443", HostPort{"host.test", 443}},
      {" 192.0.2.1:51820 ", HostPort{"192.0.2.1", 51820}},
      {"[2001:db8::1]:443", HostPort{"2001:db8::1", 443}},
      {"[2001:db8::1]:99999999999999999999", std::nullopt},
      {"2001:db8::1:443", HostPort{"2001:db8::1", 443}},
      {"host.test", std::nullopt},
      {":443", std::nullopt},
      {"host.test:", std::nullopt},
      {"host.test:https", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(parseHostPort(c.text), c.expected) << c.text;
}

TEST(ProbeEndpointTest, NormalizeHostAndInitialHealth) {
  EXPECT_EQ(normalizeProbeHost(" [2001:db8::1] "), "2001:db8::1");
  // Brackets come off only as a pair; a lone opening one stays.
  EXPECT_EQ(normalizeProbeHost("[half"), "[half");
  EXPECT_EQ(normalizeProbeHost(" host.test "), "host.test");

  domain::VpnProfile catalogue = profileWith(VpnProtocol::wireGuard, "");
  // The tag is decided before the configuration is looked at: this profile is ready although its
  // configuration is empty, while the untagged one below, also blank, has noConfig.
  catalogue.tags = {"backend"};
  EXPECT_EQ(initialServerHealth(catalogue), ServerHealthStatus::ready);
  EXPECT_EQ(initialServerHealth(profileWith(VpnProtocol::wireGuard, "  ")),
            ServerHealthStatus::noConfig);
  // An endpoint that can be probed starts as checking. With a configuration but no endpoint, as in
  // the next case, there is nothing to wait for and the server starts as ready.
  EXPECT_EQ(initialServerHealth(profileWith(VpnProtocol::wireGuard, "Endpoint = h.test:1")),
            ServerHealthStatus::checking);
  EXPECT_EQ(initialServerHealth(profileWith(VpnProtocol::wireGuard, "[Interface]")),
            ServerHealthStatus::ready);
}

}  // namespace
}  // namespace corvane::home
