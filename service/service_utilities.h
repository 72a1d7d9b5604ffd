#pragma once

#include <string>
#include <string_view>

namespace corvane::service {

// The text between two double quotes, unescaped: only for paths of the
// service's own files, which never contain a double quote.
std::string QuoteCommandLineArgument(std::string_view text);

// ASCII letters compared without case, for command-line switches.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

}  // namespace corvane::service
