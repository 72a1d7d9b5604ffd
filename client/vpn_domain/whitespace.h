#pragma once

#include <string>
#include <string_view>

#include "common/text/whitespace.h"

namespace corvane::domain {

// Trims Unicode white space (and the byte-order mark) from both ends of a UTF-8
// text, so that a configuration pasted from an editor with non-breaking spaces
// or a BOM still counts as blank.
inline std::string_view trimWhitespace(std::string_view text) {
  return text::Trim(text, text::Spaces::kUnicode);
}

inline bool isBlank(std::string_view text) {
  return trimWhitespace(text).empty();
}

}  // namespace corvane::domain
