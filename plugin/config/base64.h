#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::plugin {

// Standard Base64 (RFC 4648): A-Z, a-z, 0-9, "+" and "/", padded with "=".
std::string EncodeBase64(const std::uint8_t *bytes, std::size_t length);

}  // namespace corvane::plugin
