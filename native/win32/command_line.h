#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::native::win32 {

// The command line that gives the child exactly these words as its arguments, by the
// rules the C runtime and CommandLineToArgvW read it with (quotes around words with blanks
// or quotes, backslashes doubled only before a quote). nullopt for words no command line
// can carry: a NUL anywhere, or a quote in the program's own path.
std::optional<std::wstring> CommandLineOf(const std::vector<std::string> &words);

}  // namespace corvane::native::win32
