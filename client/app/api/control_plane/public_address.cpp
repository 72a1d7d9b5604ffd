/*
 * Decides whether a text names an address that a machine can have on the internet, and returns it
 * in binary form. The text is trimmed and parsed as IPv4 first, then as IPv6; the parsed bytes,
 * not the spelling, are checked against the unusable ranges. Text that fails parsing or lies in
 * such a range gives no value.
 */
#include "client/app/api/control_plane/public_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

struct Ipv4Range {
  std::uint32_t network;
  int prefix;
};

constexpr std::uint32_t ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// Not reachable from the internet: this-network, private, loopback, carrier-grade NAT,
// link-local, benchmarking, and everything from multicast upwards.
constexpr Ipv4Range kUnusableIpv4[] = {
    {ipv4(0, 0, 0, 0), 8},      {ipv4(10, 0, 0, 0), 8},     {ipv4(100, 64, 0, 0), 10},
    {ipv4(127, 0, 0, 0), 8},    {ipv4(169, 254, 0, 0), 16}, {ipv4(172, 16, 0, 0), 12},
    {ipv4(192, 168, 0, 0), 16}, {ipv4(198, 18, 0, 0), 15},  {ipv4(224, 0, 0, 0), 3},
};

bool usableIpv4(std::uint32_t address) {
  for (const auto &range : kUnusableIpv4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.network) return false;
  }
  return true;
}

}  // namespace

std::optional<PublicAddress> usablePublicAddress(std::string_view text) {
  if (text.find('%') != std::string_view::npos) return std::nullopt;
  const std::string trimmed(domain::trimWhitespace(text));
  PublicAddress address;
  address.text = trimmed;
  // An IPv4 parse fills four bytes and leaves the rest zero, which comparing whole arrays relies
  // on.
  if (::inet_pton(AF_INET, trimmed.c_str(), address.bytes.data()) == 1) {
    address.family = PublicAddress::Family::ipv4;
    const auto &b = address.bytes;
    if (!usableIpv4(ipv4(b[0], b[1], b[2], b[3]))) return std::nullopt;
    return address;
  }
  if (::inet_pton(AF_INET6, trimmed.c_str(), address.bytes.data()) == 1) {
    address.family = PublicAddress::Family::ipv6;
    // Global unicast (2000::/3) excludes loopback, link-local, unique-local and multicast.
    if ((address.bytes[0] & 0xE0) != 0x20) return std::nullopt;
    return address;
  }
  return std::nullopt;
}

}  // namespace corvane::api
