#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::service {

// UTF-8 text as UTF-16 little-endian code units, no byte-order mark; nullopt
// for text that is not valid UTF-8.
std::optional<std::string> EncodeUtf16Le(std::string_view utf8);

// The reverse; nullopt for an odd byte count or an unpaired surrogate.
std::optional<std::string> DecodeUtf16Le(std::string_view bytes);

}  // namespace corvane::service
