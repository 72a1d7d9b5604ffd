#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::parser {

// The meaningful lines of a WireGuard or OpenVPN text: split at LF (an optional
// CR before it belongs to the line end; a lone CR does not end a line), trimmed,
// and without empty lines and "#" or ";" comments. The views point into `text`.
std::vector<std::string_view> meaningfulLines(std::string_view text);

// ASCII lower case; keys and directive names are compared in this form.
std::string asciiLower(std::string_view text);

}  // namespace corvane::parser
