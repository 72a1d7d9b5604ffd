#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::native {

// The 4 bytes of an IPv4 or the 16 of an IPv6 address written as text, read by the system's
// own parser (inet_pton; its Windows namesake); nullopt for anything else.
std::optional<std::vector<unsigned char>> ParseIpAddress(const std::string &text);

}  // namespace corvane::native
