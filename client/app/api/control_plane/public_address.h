#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::api {

// A public address as a visitor answer or an echo service names it.
struct PublicAddress {
  enum class Family { ipv4, ipv6 };

  Family family = Family::ipv4;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four
  std::string text;                      // as given, trimmed

  // Same family and the same bytes, however the text was written.
  bool sameAddress(const PublicAddress &other) const {
    return family == other.family && bytes == other.bytes;
  }
};

// The address when `text` names one that can be the machine's address on the internet: no
// zone suffix, not loopback, link-local, multicast or private; IPv6 only global unicast.
std::optional<PublicAddress> usablePublicAddress(std::string_view text);

}  // namespace corvane::api
