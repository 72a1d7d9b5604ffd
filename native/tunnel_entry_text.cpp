/*
 * Converts the UTF-16 text handed to the tunnel entry point into UTF-8, one code point at a time,
 * with null giving an empty string.
 */
#include "native/wireguard_tunnel_library.h"

#include <cstdint>
#include <string>

namespace corvane::native {

std::string NarrowEntryText(const char16_t *text) {
  std::string narrow;
  if (text == nullptr) return narrow;
  for (; *text != 0; ++text) {
    std::uint32_t cp = *text;
    // Reading text[1] stays within the text, as at worst it is the terminator. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (cp >= 0xD800 && cp <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes the replacement character.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      narrow += static_cast<char>(cp);
    } else if (cp < 0x800) {
      narrow += static_cast<char>(0xC0 | (cp >> 6));
      narrow += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      narrow += static_cast<char>(0xE0 | (cp >> 12));
      narrow += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      narrow += static_cast<char>(0xF0 | (cp >> 18));
      narrow += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      narrow += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return narrow;
}

}  // namespace corvane::native
