/*
 * Recognises white space at either end of a UTF-8 text and cuts it off one character at a time,
 * each counted in bytes, until neither end matches.
 */
#include "client/vpn_domain/whitespace.h"

#include <array>

namespace corvane::domain {
namespace {

// UTF-8 forms of the white-space code points beyond ASCII.
constexpr std::array<std::string_view, 21> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80", "\xEF\xBB\xBF", " "};

bool isAsciiSpace(char c) {
  // The range from tab to carriage return also covers line feed, vertical tab and form feed. Bytes
  // of multi-byte characters fall outside it whether char is signed or not.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

size_t leadingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.front())) return 1;
  for (std::string_view space : kWideSpaces) {
    // Whole sequences are compared, so "\xC2\xA0" yields 2 while a lone "\xC2" yields 0.
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

size_t trailingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  while (size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

}  // namespace corvane::domain
