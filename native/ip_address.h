#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::native {

// The 4 bytes of an IPv4 or the 16 of an IPv6 address written as text, read by the system's
// own parser (inet_pton; its Windows namesake); nullopt for anything else.
std::optional<std::vector<unsigned char>> ParseIpAddress(const std::string &text);

// Dotted IPv4 text to network order (the four-part form only); false when it is not one.
bool ParseIpv4(const std::string &text, std::uint32_t &address);
std::string FormatIpv4(std::uint32_t address);

}  // namespace corvane::native
