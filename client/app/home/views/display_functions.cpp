/*
 * Formats durations and works out two-letter country codes without any Qt dependency. A code comes
 * from resolveCountryCode, which tries its sources in a fixed order: flag emoji, decoded one code
 * point at a time, then plain text. Text that yields no code is reported by an empty optional or
 * an empty string.
 */
#include "client/app/home/views/display_functions.h"

#include <cstdio>

namespace corvane::views {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The next code point of UTF-8 text, or none for a malformed sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[pos]);
  int length = 0;
  char32_t value = 0;
  // The high bits of the lead byte give the sequence length and the mask keeps its payload: 0xF0
  // announces four bytes and contributes 0.
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read; pos
  // moves only on success.
  if (pos + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: F0 9F 87 BA grows from 0 through 0x1F and 0x7C7 to
    // 0x1F1FA.
    value = (value << 6) | (next & 0x3F);
  }
  pos += length;
  return value;
}

}  // namespace

std::string formatDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // The largest 64-bit count has 16 digits of hours, which fits with room to spare; 3661 gives
  // "01:01:01".
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  return text;
}

std::optional<std::string> normalizeCountryCode(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  // Empty and all-space texts also stop here, since begin then equals end.
  if (end - begin != 2) return std::nullopt;
  std::string code;
  for (std::size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    code.push_back(c);
  }
  return code;
}

std::string countryCodeFromFlagEmoji(std::string_view text) {
  constexpr char32_t kFirst = 0x1F1E6;
  constexpr char32_t kLast = 0x1F1FF;
  std::size_t pos = 0;
  std::string code;
  for (int i = 0; i < 2; ++i) {
    const std::optional<char32_t> point = nextCodePoint(text, pos);
    if (!point || *point < kFirst || *point > kLast) return {};
    // The range check above keeps the offset within 0 to 25: 0x1F1FA is 20 past the first
    // indicator, so it gives 'U'.
    code.push_back(static_cast<char>('A' + (*point - kFirst)));
  }
  return code;
}

std::optional<std::string> resolveCountryCode(std::string_view countryCode,
                                              std::string_view flagEmoji) {
  if (std::string fromEmoji = countryCodeFromFlagEmoji(flagEmoji); !fromEmoji.empty()) {
    return fromEmoji;
  }
  // The flag field may hold letters instead of an emoji, and even then it wins over the country
  // field.
  if (std::optional<std::string> plain = normalizeCountryCode(flagEmoji)) return plain;
  return normalizeCountryCode(countryCode);
}

}  // namespace corvane::views
