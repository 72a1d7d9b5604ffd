#pragma once

#include <string>
#include <string_view>

namespace corvane::home {

// Unicode lower case of a UTF-8 text: server names and searches are not ASCII-only.
std::string lowerText(std::string_view text);

// Unicode upper case of the text with white space trimmed from both ends.
std::string trimmedUpperText(std::string_view text);

// Lower case of the text with white space trimmed from both ends.
std::string trimmedLowerText(std::string_view text);

}  // namespace corvane::home
