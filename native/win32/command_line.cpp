#include "native/win32/command_line.h"

#include "native/win32/wide_text.h"

namespace corvane::native::win32 {
namespace {

void AppendQuoted(std::wstring &line, const std::wstring &word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each is doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  // Before the closing quote they would escape it: doubled too.
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

std::optional<std::wstring> CommandLineOf(const std::vector<std::string> &words) {
  if (words.empty() || words.front().empty() || words.front().find('"') != std::string::npos) {
    return std::nullopt;
  }
  std::wstring line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].find('\0') != std::string::npos) return std::nullopt;
    if (i > 0) line.push_back(L' ');
    AppendQuoted(line, Widen(words[i]));
  }
  return line;
}

}  // namespace corvane::native::win32
