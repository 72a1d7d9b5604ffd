#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::views {

// "HH:MM:SS" with at least two digits for each part; the hours are not wrapped at a day.
// Negative counts read as 0.
std::string formatDuration(std::int64_t seconds);

// The text trimmed and upper-cased when that leaves exactly two letters A to Z.
std::optional<std::string> normalizeCountryCode(std::string_view text);

// The two capital letters spelled by a regional-indicator pair at the start of the text, or
// the empty text; anything after the pair is ignored.
std::string countryCodeFromFlagEmoji(std::string_view text);

// The code a flag badge shows: the flag emoji, else a plain code in the flag field, else the
// country field's code.
std::optional<std::string> resolveCountryCode(std::string_view countryCode,
                                              std::string_view flagEmoji);

}  // namespace corvane::views
