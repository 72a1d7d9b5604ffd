#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::plugin {

// A copy with the letters A to Z lower-cased; every other byte, UTF-8
// sequences included, stays as it is.
std::string ToLower(std::string_view text);

// The texts with ", " between them.
std::string JoinWithSeparator(const std::vector<std::string> &items);

// The text cut at each line feed; a carriage return before it stays with the
// line, for the caller's trimming to remove. A leading UTF-8 byte-order mark is
// dropped.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace corvane::plugin
