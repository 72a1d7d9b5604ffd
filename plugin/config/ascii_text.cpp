/*
 * Provides small text helpers that work on bytes and ignore the locale.
 */
#include "plugin/config/ascii_text.h"

namespace corvane::plugin {

// Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so the A to Z test cannot touch them.
std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string JoinWithSeparator(const std::vector<std::string> &items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// The views point into the caller's text, which must outlive them. There is always at least one
// line: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // Editors on Windows start UTF-8 files with a byte-order mark; it is not part of the text.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

}  // namespace corvane::plugin
