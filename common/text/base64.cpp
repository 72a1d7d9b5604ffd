/*
 * Writes and reads Base64 in groups of three bytes and four symbols, each group held in the low 24
 * bits of one integer. The encoder sizes its output beforehand and fills it through a pointer. The
 * decoder treats a short last group as if "=" filled it, so padded and unpadded texts share one
 * loop, and it stops at the first fault.
 */
#include "common/text/base64.h"

#include <cstdint>

namespace corvane::text {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns 0 to 63, or -1 for a character the rule does not accept. With kEither both flags below
// are true, so one text may mix the two alphabets.
int SymbolValue(char c, Base64Symbols symbols) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const bool standard = symbols != Base64Symbols::kUrlSafe;
  const bool urlSafe = symbols != Base64Symbols::kStandard;
  if ((standard && c == '+') || (urlSafe && c == '-')) return 62;
  if ((standard && c == '/') || (urlSafe && c == '_')) return 63;
  return -1;
}

std::optional<std::string> Fail(Base64Fault reason, Base64Fault *fault) {
  if (fault != nullptr) *fault = reason;
  return std::nullopt;
}

}  // namespace

void AppendBase64(std::string &out, std::string_view bytes, Base64Alphabet alphabet) {
  const std::string_view symbols =
      alphabet == Base64Alphabet::kStandard ? kStandardAlphabet : kUrlSafeAlphabet;
  const std::size_t start = out.size();
  // Filled with "=" up front, so the loop writes only real symbols and the padding is what
  // remains. One byte gives (1 + 2) / 3 * 4 = 4 characters. The resize may move the storage, so
  // bytes must not view into out.
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  char *cursor = out.data() + start;
  auto byteAt = [&bytes](std::size_t index) {
    // Through unsigned char, as a byte of 0x80 or more could otherwise sign-extend over the rest
    // of the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group =
        byteAt(i) << 16 | (left > 1 ? byteAt(i + 1) << 8 : 0) | (left > 2 ? byteAt(i + 2) : 0);
    *cursor++ = symbols[group >> 18 & 63];
    *cursor++ = symbols[group >> 12 & 63];
    if (left > 1) *cursor++ = symbols[group >> 6 & 63];
    if (left > 2) *cursor++ = symbols[group & 63];
  }
}

std::string EncodeBase64(std::string_view bytes, Base64Alphabet alphabet) {
  std::string out;
  AppendBase64(out, bytes, alphabet);
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text, Base64Symbols symbols,
                                        Base64Padding padding, Base64Fault *fault) {
  // Refuses a partly cut padding such as "Zg=", while "Zg" goes on. This runs before any symbol is
  // looked at, so it decides the fault when a text has both kinds.
  if (padding == Base64Padding::kWholeOrNone && text.size() % 4 != 0 &&
      text.find('=') != std::string_view::npos) {
    return Fail(Base64Fault::kPadding, fault);
  }
  const std::size_t groups = (text.size() + 3) / 4;
  auto symbolAt = [&text](std::size_t index) { return index < text.size() ? text[index] : '='; };
  std::string bytes;
  bytes.reserve(groups * 3);
  for (std::size_t group = 0; group < groups; ++group) {
    const bool last = group + 1 == groups;
    std::uint32_t bits = 0;
    int padded = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = symbolAt(group * 4 + i);
      if (c == '=') {
        // Padding only ends the last group, after at least two symbols.
        if (!last || i < 2) return Fail(Base64Fault::kPadding, fault);
        ++padded;
        // Keeps the symbols already read in place: "Zg" gives 25 and 32, which two such shifts
        // turn into 0x660000, whose top byte is "f".
        bits <<= 6;
        continue;
      }
      const int value = SymbolValue(c, symbols);
      if (value < 0 || padded > 0) return Fail(Base64Fault::kCharacter, fault);
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(bits >> 16 & 0xFF);
    // Each "=" drops one byte from the end of the group.
    if (padded < 2) bytes += static_cast<char>(bits >> 8 & 0xFF);
    if (padded < 1) bytes += static_cast<char>(bits & 0xFF);
  }
  return bytes;
}

}  // namespace corvane::text
