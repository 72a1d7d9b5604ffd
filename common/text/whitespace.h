#pragma once

#include <string_view>

namespace corvane::text {

// Which characters count as white space. Each caller keeps the rule its input
// was always read with, so the choice is named at the call.
enum class Spaces {
  // Space, tab, carriage return and line feed: command-line and registry texts.
  kBlanksAndLineEnds,
  // The C locale's six: the above plus vertical tab and form feed. Bytes from
  // 128 up are never white space.
  kAscii,
  // kAscii plus the Unicode white-space code points in UTF-8 and the byte-order
  // mark, for text pasted from editors and web pages.
  kUnicode,
};

// `text` without leading and trailing white space under `spaces`.
std::string_view Trim(std::string_view text, Spaces spaces);

}  // namespace corvane::text
