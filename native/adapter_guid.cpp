/*
 * Turns a 16-byte adapter GUID into braced upper-case text and back, taking the bytes in the order
 * they are stored.
 */
#include <cctype>

#include "native/wintun.h"

namespace corvane::native {

std::string AdapterGuidText(const AdapterGuid &guid) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < guid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[guid[i] >> 4];
    text += kHex[guid[i] & 15];
  }
  return text + "}";
}

bool ParseAdapterGuid(const std::string &text, AdapterGuid &guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::string hex;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    // Offset by one for the brace: eight digits fill 1 to 8, so the first dash is at 9.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash != (text[i] == '-')) return false;
    if (!dash) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
      hex.push_back(text[i]);
    }
  }
  // Reached only after the whole text has passed, so a refused text leaves guid unchanged.
  for (std::size_t i = 0; i < 16; ++i) {
    guid[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  }
  return true;
}

}  // namespace corvane::native
