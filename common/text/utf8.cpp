/*
 * Scans UTF-8 one sequence at a time; validation and repair both advance by what the scanner
 * reports, so they agree on what is well-formed. Conversion validates first and returns good text
 * as a plain copy. Otherwise it refuses or makes a second pass that copies good sequences and puts
 * U+FFFD in place of bad bytes.
 */
#include "common/text/utf8.h"

#include <cstdint>

namespace corvane::text {

// `pos` must lie inside `text`, since the lead byte is read without a check.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, Utf8Policy policy,
                           std::size_t &replaced) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  replaced = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  // The second byte's range shuts out overlong forms (E0, F0), surrogates
  // (ED) and code points past U+10FFFF (F4).
  std::uint8_t low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // The size test comes first so that a sequence cut off by the end of the text is never read
    // past it.
    const bool fits = pos + i < text.size() && byte(pos + i) >= (i == 1 ? low : 0x80) &&
                      byte(pos + i) <= (i == 1 ? high : 0xBF);
    if (!fits) {
      // i bytes fitted before the mismatch. F0 9F 8F 21 fails at i = 3, so kRepair replaces three
      // bytes at once; with 1, the scan meets 9F and 8F again as bad leads.
      replaced = policy == Utf8Policy::kRepairEachByte ? 1 : i;
      return 0;
    }
  }
  return length;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t replaced;
    const std::size_t length = Utf8SequenceAt(text, pos, Utf8Policy::kStrict, replaced);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::optional<std::string> ToUtf8(std::string_view text, Utf8Policy policy) {
  if (IsValidUtf8(text)) return std::string(text);
  if (policy == Utf8Policy::kStrict) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t replaced;
    const std::size_t length = Utf8SequenceAt(text, pos, policy, replaced);
    if (length == 0) {
      out += kReplacementCharacter;
      pos += replaced;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::string RepairUtf8(std::string_view text, Utf8Policy policy) {
  if (policy == Utf8Policy::kStrict) policy = Utf8Policy::kRepair;
  return *ToUtf8(text, policy);
}

}  // namespace corvane::text
