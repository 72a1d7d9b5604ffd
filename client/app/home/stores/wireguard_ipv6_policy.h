#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

using Json = nlohmann::ordered_json;

// How a backend-issued WireGuard tunnel must treat IPv6.
class WireGuardIpv6Policy {
 public:
  enum Member {
    block,   // IPv6 swallowed by the tunnel through the sentinel address
    tunnel,  // IPv6 carried on a real address
  };

  // The unique-local address a blocking configuration holds, and no other IPv6 address.
  static constexpr std::string_view kSentinelAddress = "fd00:636f:7276:616e::1/128";

  constexpr WireGuardIpv6Policy(Member member) : member_(member) {}  // NOLINT: used like an enum
  constexpr Member member() const { return member_; }
  constexpr bool operator==(const WireGuardIpv6Policy &other) const = default;

  // "WireGuardIpv6Policy.<member>".
  std::string toString() const;

  // `tunnel` only for the exact text "tunnel" under wireguard_ipv6_policy.
  static WireGuardIpv6Policy fromSecurityPolicy(const Json &securityPolicy);
  // The answer's own policies, when it has any: "tunnel" tunnels, any other value of the key
  // blocks, and without the key the policy in force stays.
  static WireGuardIpv6Policy fromIssuedProfile(const Json &answerData, WireGuardIpv6Policy current);

 private:
  Member member_;
};

std::ostream &operator<<(std::ostream &out, WireGuardIpv6Policy policy);

// A backend-issued WireGuard configuration that does not do what the IPv6 policy demands.
class WireGuardIpv6PolicyException : public std::runtime_error {
 public:
  static constexpr const char *kEmpty = "The backend-issued WireGuard profile is empty.";
  static constexpr const char *kMissingLeakProtection =
      "The backend-issued WireGuard profile is missing IPv6 leak protection.";
  static constexpr const char *kNotReadyForTunnelling =
      "The backend-issued WireGuard profile is not ready for IPv6 tunnelling.";

  explicit WireGuardIpv6PolicyException(const std::string &message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// Checks a backend-issued WireGuard profile against the policy before it reaches the platform;
// other profiles pass unchecked. Raises WireGuardIpv6PolicyException.
void validateWireGuardIpv6Policy(const domain::VpnProfile &profile, WireGuardIpv6Policy policy);

// The lines of a configuration: CR LF and LF end a line; a lone CR stays inside its line.
std::vector<std::string> configLines(std::string_view config);
// The IPv6 values of the Address lines in [Interface] sections, in order.
std::vector<std::string> ipv6InterfaceAddresses(std::string_view config);
// Whether a [Peer] section's AllowedIPs lists "::/0".
bool hasIpv6DefaultRoute(std::string_view config);
bool isIpv6Value(std::string_view value);

}  // namespace corvane::home
