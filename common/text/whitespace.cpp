/*
 * Trims text by narrowing a view from the front and then from the back, one white-space character
 * per step, until neither end matches the chosen rule. The helpers return the byte length of the
 * character to cut, and 0 ends the loop. Nothing is copied.
 */
#include "common/text/whitespace.h"

#include <array>

namespace corvane::text {
namespace {

// UTF-8 forms of the white-space code points beyond ASCII, and the BOM.
constexpr std::array<std::string_view, 20> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};

bool IsAsciiSpace(char c, Spaces spaces) {
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
  return spaces != Spaces::kBlanksAndLineEnds && (c == '\v' || c == '\f');
}

std::size_t LeadingSpaceLength(std::string_view text, Spaces spaces) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.front(), spaces)) return 1;
  if (spaces != Spaces::kUnicode) return 0;
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t TrailingSpaceLength(std::string_view text, Spaces spaces) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.back(), spaces)) return 1;
  if (spaces != Spaces::kUnicode) return 0;
  // Whole sequences are compared, so a text ending in C3 A0 keeps its last byte although A0 also
  // ends the no-break space C2 A0.
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

// The result points into the caller's bytes and must not outlive them. Text that is all white
// space comes back empty.
std::string_view Trim(std::string_view text, Spaces spaces) {
  while (std::size_t n = LeadingSpaceLength(text, spaces)) text.remove_prefix(n);
  while (std::size_t n = TrailingSpaceLength(text, spaces)) text.remove_suffix(n);
  return text;
}

}  // namespace corvane::text
