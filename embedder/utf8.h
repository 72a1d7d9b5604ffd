#pragma once

#include <string>
#include <string_view>

namespace corvane::embedder {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart; valid text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

}  // namespace corvane::embedder
