/*
 * Verifies the check that an issued WireGuard configuration fits the IPv6 policy in force, and how
 * that policy is chosen. config() and wireGuardProfile() build the input, and check() turns the
 * outcome into an optional text, so that a table can list the expected failure under each policy.
 * The policy comes first from the catalogue's security settings and may then be overridden by the
 * issued profile. The last test covers the line splitting and the reading of IPv6 interface
 * addresses.
 */
#include "client/app/home/stores/wireguard_ipv6_policy.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

using Policy = WireGuardIpv6Policy;
using Error = WireGuardIpv6PolicyException;

// Held as a std::string so that it can be joined with literals below. Its text includes the prefix
// length, which one of the cases depends on.
const std::string kSentinel(Policy::kSentinelAddress);

// The default tags include "backend-issued", without which the profile would not be checked at all
// and each failing case would pass.
domain::VpnProfile wireGuardProfile(const std::string &config,
                                    std::vector<std::string> tags = {"backend", "backend-issued"}) {
  domain::VpnProfile profile;
  profile.id = "issued-1";
  profile.protocol = domain::VpnProtocol::wireGuard;
  profile.rawConfig = config;
  profile.tags = std::move(tags);
  return profile;
}

// Puts the addresses in the interface section and the allowed IPs in the peer section, the only
// places where the check looks for them.
std::string config(const std::string &addresses, const std::string &allowedIps) {
  return "[Interface]\nPrivateKey = abc=\nAddress = " + addresses +
         "\nDNS = 10.0.0.1\n\n[Peer]\nPublicKey = def=\nAllowedIPs = " + allowedIps +
         "\nEndpoint = 203.0.113.5:51820\n";
}

// The failure text of the check, or none when it passes.
std::optional<std::string> check(const domain::VpnProfile &profile, Policy policy) {
  // Only the policy's own exception becomes a text; another type would escape and fail the test.
  try {
    validateWireGuardIpv6Policy(profile, policy);
    return std::nullopt;
  } catch (const Error &error) {
    EXPECT_EQ(error.message(), error.what());
    return error.message();
  }
}

TEST(WireGuardIpv6PolicyTest, ConfigurationsAreCheckedAgainstEachPolicy) {
  struct Case {
    const char *what;
    std::string config;
    std::optional<std::string> underBlock;
    std::optional<std::string> underTunnel;
  };
  const std::string sentinelOnly = config("10.66.0.2/32, " + kSentinel, "0.0.0.0/0, ::/0");
  // Under block, the sentinel must be the only IPv6 address and ::/0 must be among the peer's
  // allowed IPs. Under tunnel, an IPv6 address other than the sentinel is needed. The sentinel is
  // compared as text: without its prefix length it counts as a different address, so that case
  // fails under block and passes under tunnel. ::/0 must also be a whole list item, so ::/01 and
  // 0::/0 do not count. A blank configuration gives the same error under both policies.
  const std::vector<Case> cases = {
      {"sentinel and both default routes", sentinelOnly, std::nullopt,
       Error::kNotReadyForTunnelling},
      {"a second IPv6 address",
       config("10.66.0.2/32, " + kSentinel + ", 2001:db8::2/128", "0.0.0.0/0, ::/0"),
       Error::kMissingLeakProtection, std::nullopt},
      {"only the IPv4 default route", config("10.66.0.2/32, " + kSentinel, "0.0.0.0/0"),
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"global IPv6 address and ::/0", config("10.66.0.2/32, 2001:db8::2/128", "0.0.0.0/0, ::/0"),
       Error::kMissingLeakProtection, std::nullopt},
      {"no IPv6 address at all", config("10.66.0.2/32", "0.0.0.0/0, ::/0"),
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"sentinel without its prefix length",
       config("10.66.0.2/32, fd00:636f:7276:616e::1", "0.0.0.0/0, ::/0"),
       Error::kMissingLeakProtection, std::nullopt},
      {"addresses over several lines",
       "[Interface]\nAddress = 10.66.0.2/32\nAddress = " + kSentinel +
           "\n[Peer]\nAllowedIPs = 0.0.0.0/0\nAllowedIPs = ::/0\n",
       std::nullopt, Error::kNotReadyForTunnelling},
      {"CR LF line ends",
       "[Interface]\r\nAddress = " + kSentinel + "\r\n[Peer]\r\nAllowedIPs = ::/0\r\n",
       std::nullopt, Error::kNotReadyForTunnelling},
      {"key names in any case, no blanks",
       "[interface]\naddress=" + kSentinel + "\n[ PEER ]\nallowedips=::/0", std::nullopt,
       Error::kNotReadyForTunnelling},
      {"Address in the peer section and AllowedIPs in the interface",
       "[Interface]\nAllowedIPs = ::/0\n[Peer]\nAddress = " + kSentinel + "\n",
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"commented-out AllowedIPs",
       "[Interface]\nAddress = " + kSentinel + "\n[Peer]\n# AllowedIPs = ::/0\n",
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"::/0 only as part of a longer value",
       "[Interface]\nAddress = " + kSentinel + "\n[Peer]\nAllowedIPs = ::/01, 0::/0\n",
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"lines broken by CR alone are one line",
       "[Interface]\rAddress = " + kSentinel + "\r[Peer]\rAllowedIPs = ::/0\r",
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"keys before any section", "Address = " + kSentinel + "\nAllowedIPs = ::/0\n",
       Error::kMissingLeakProtection, Error::kNotReadyForTunnelling},
      {"blank configuration", " \n\t ", Error::kEmpty, Error::kEmpty},
  };
  for (const Case &c : cases) {
    // The same configuration goes through both policies, since a change that lets one accept it
    // may make the other refuse it.
    EXPECT_EQ(check(wireGuardProfile(c.config), Policy::block), c.underBlock) << c.what;
    EXPECT_EQ(check(wireGuardProfile(c.config), Policy::tunnel), c.underTunnel) << c.what;
  }
}

// The check applies only to the WireGuard protocol together with the exact tag "backend-issued";
// neither "backend" alone nor the longer "backend-issued-not" is enough.
TEST(WireGuardIpv6PolicyTest, OnlyBackendIssuedWireGuardProfilesAreChecked) {
  EXPECT_EQ(check(wireGuardProfile("", {"backend"}), Policy::block), std::nullopt);
  domain::VpnProfile openVpn = wireGuardProfile("");
  openVpn.protocol = domain::VpnProtocol::openVpn;
  EXPECT_EQ(check(openVpn, Policy::tunnel), std::nullopt);
  EXPECT_EQ(check(wireGuardProfile("", {"backend-issued-not"}), Policy::block), std::nullopt);
}

TEST(WireGuardIpv6PolicyTest, TheCatalogueSecurityPolicySelectsTunnelOnlyByTheExactText) {
  struct Case {
    Json policy;
    Policy expected;
  };
  // Anything but the exact lower-case text "tunnel" gives block: other capitals, a boolean, a
  // missing key, or a null in place of the whole object. An unexpected catalogue value therefore
  // never switches tunnelling on.
  for (const Case &c : std::vector<Case>{{Json::object(), Policy::block},
                                         {{{"wireguard_ipv6_policy", "tunnel"}}, Policy::tunnel},
                                         {{{"wireguard_ipv6_policy", "Tunnel"}}, Policy::block},
                                         {{{"wireguard_ipv6_policy", "block"}}, Policy::block},
                                         {{{"wireguard_ipv6_policy", true}}, Policy::block},
                                         {{{"kill_switch", true}}, Policy::block},
                                         {Json(nullptr), Policy::block}}) {
    EXPECT_EQ(Policy::fromSecurityPolicy(c.policy), c.expected) << c.policy.dump();
  }
}

TEST(WireGuardIpv6PolicyTest, AnIssuedProfileOverridesThePolicyOnlyWhenItNamesOne) {
  struct Case {
    Json data;
    Policy current;
    Policy expected;
  };
  // What counts is whether the key is present inside "policies". If it is, its value replaces the
  // current policy, and null or "TUNNEL" then means block. If it is absent, if "policies" is not
  // an object, or if the key stands at the top level, the current policy stays.
  const std::vector<Case> cases = {
      {{{"policies", {{"wireguard_ipv6_policy", "tunnel"}}}}, Policy::block, Policy::tunnel},
      {{{"policies", {{"wireguard_ipv6_policy", "block"}}}}, Policy::tunnel, Policy::block},
      {{{"policies", {{"wireguard_ipv6_policy", nullptr}}}}, Policy::tunnel, Policy::block},
      {{{"policies", {{"wireguard_ipv6_policy", "TUNNEL"}}}}, Policy::tunnel, Policy::block},
      {{{"policies", {{"kill_switch", true}}}}, Policy::tunnel, Policy::tunnel},
      {{{"policies", "tunnel"}}, Policy::block, Policy::block},
      {{{"wireguard_ipv6_policy", "tunnel"}}, Policy::block, Policy::block},
      {Json::object(), Policy::tunnel, Policy::tunnel},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Policy::fromIssuedProfile(c.data, c.current), c.expected)
        << c.data.dump() << " over " << c.current;
  }
  EXPECT_EQ(Policy(Policy::tunnel).toString(), "WireGuardIpv6Policy.tunnel");
}

TEST(WireGuardIpv6PolicyTest, ConfigurationTextSplitsIntoLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A CR is removed only directly before an LF, so "a\rb\n" stays one line with the CR inside. One
  // final line end adds no extra line: "a\n\nb\n\n" gives four lines, the last of them empty, and
  // not five.
  const std::vector<Case> cases = {
      {"a\nb", {"a", "b"}}, {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"a\rb"}}, {"a\n\nb\n\n", {"a", "", "b", ""}},
      {"", {""}},           {"\n", {""}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(configLines(c.text), c.lines);
  }
  // The IPv4 address and the empty item between the two commas are left out. The IPv6 addresses
  // keep their order and prefix lengths, with the blanks around them trimmed.
  EXPECT_EQ(ipv6InterfaceAddresses(config(" 10.0.0.2/32 ,, fd00::2/128 ,2001:db8::1/64", "::/0")),
            (std::vector<std::string>{"fd00::2/128", "2001:db8::1/64"}));
}

}  // namespace
}  // namespace corvane::home
