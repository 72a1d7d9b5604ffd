/*
 * Checks UTF-8 and repairs it, with both public functions stepping through the text by way of
 * SequenceLength. Every step moves on by at least one byte, either a whole sequence or its
 * ill-formed part, so the loops end on any input.
 */
#include "embedder/utf8.h"

#include <cstddef>
#include <cstdint>

namespace corvane::embedder {

namespace {

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart (at least 1).
std::size_t SequenceLength(std::string_view text, std::size_t pos, std::size_t &bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  // Bounds for the second byte only; later bytes may be anything from 0x80 to 0xBF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Below 0xA0 the form would be overlong; after 0xED, anything above 0x9F would encode a
    // surrogate.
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
    if (pos + i >= text.size()) {
      // The bytes seen so far count as one unit: 0xE4 0xB8 at the end gives 2, hence one
      // replacement.
      bad = i;
      return 0;
    }
    const std::uint8_t next = byte(pos + i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    if (next < min || next > max) {
      bad = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad;
    const std::size_t length = SequenceLength(text, pos, bad);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad;
    const std::size_t length = SequenceLength(text, pos, bad);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace corvane::embedder
