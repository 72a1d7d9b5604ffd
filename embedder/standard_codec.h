#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "embedder/encodable_value.h"

namespace corvane::embedder {

using Bytes = std::vector<std::uint8_t>;

// A message that cannot be encoded or decoded: truncated, an unknown type
// tag, a size past the end, a map key that is not a string, invalid UTF-8,
// bytes left over, nesting deeper than kMaxNestingDepth.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lists and maps nested deeper than this are refused both ways, so that a
// hostile message cannot exhaust the stack of the decoder.
inline constexpr int kMaxNestingDepth = 128;

// The toolkit's standard binary message format: little-endian, one type tag
// per value, sizes in 1, 3 or 5 bytes, float64 values and typed lists of 4-
// and 8-byte elements aligned to their element size from the start of the
// message. Integers that fit 32 bits are written as int32. Strings with
// ill-formed UTF-8 are written with U+FFFD in place of the bad bytes; the
// decoder refuses ill-formed UTF-8.
class StandardMessageCodec {
 public:
  static const StandardMessageCodec &instance();

  Bytes encode(const EncodableValue &value) const;
  // One value that spans the whole message. An empty message is refused.
  EncodableValue decode(std::span<const std::uint8_t> message) const;

  // Building blocks for the method codec: values written into or read from a
  // larger message, alignment counted from that message's first byte.
  void writeValue(Bytes &out, const EncodableValue &value) const;
  EncodableValue readValue(std::span<const std::uint8_t> message, std::size_t &offset) const;
};

}  // namespace corvane::embedder
