// Random and mutated buffers through the decoders: each must decode or throw
// CodecError, never crash or read past the buffer (the sanitizer build checks
// the latter), and whatever decodes must encode to bytes that decode again to
// the same encoding.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "embedder/method_codec.h"
#include "embedder/standard_codec.h"

namespace corvane::embedder {
namespace {

const StandardMessageCodec &messages = StandardMessageCodec::instance();
const StandardMethodCodec &methods = StandardMethodCodec::instance();

// Draws everything from one seeded generator, so adding or removing a draw changes all the values
// that follow.
class RandomValues {
 public:
  explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

  // Uniform in 0 to n - 1. n must be at least 1, as 0 - 1 would wrap around.
  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
  }

  EncodableValue value(int depth) {
    // The last two cases are the containers. They drop out at depth 4, which bounds the recursion
    // far below the codec's nesting limit.
    switch (below(depth > 3 ? 11 : 13)) {
      case 0:
        return EncodableValue();
      case 1:
        return EncodableValue(below(2) == 0);
      case 2:
        return EncodableValue(static_cast<std::int32_t>(rng_()));
      case 3:
        return EncodableValue(static_cast<std::int64_t>((std::uint64_t{rng_()} << 32) | rng_()));
      case 4:
        // Any bit pattern can occur, NaN included. NaN does not equal itself, so the checks
        // compare encoded bytes rather than values.
        return EncodableValue(std::bit_cast<double>((std::uint64_t{rng_()} << 32) | rng_()));
      case 5:
        return EncodableValue(text());
      case 6:
        return EncodableValue(list<std::uint8_t>());
      case 7:
        return EncodableValue(list<std::int32_t>());
      case 8:
        return EncodableValue(list<std::int64_t>());
      case 9:
        return EncodableValue(list<float>());
      case 10:
        return EncodableValue(list<double>());
      case 11: {
        EncodableList items;
        for (std::uint32_t i = below(5); i > 0; --i) items.push_back(value(depth + 1));
        return EncodableValue(std::move(items));
      }
      default: {
        EncodableMap map;
        // text() can repeat a key, so the map may end up with fewer entries than the loop has
        // passes.
        for (std::uint32_t i = below(5); i > 0; --i) map.set(text(), value(depth + 1));
        return EncodableValue(std::move(map));
      }
    }
  }

  Bytes mutate(Bytes bytes) {
    // Makes one to four edits: insert, overwrite, truncate, overwrite with an edge value, or
    // erase.
    for (std::uint32_t edits = 1 + below(4); edits > 0; --edits) {
      const std::uint32_t kind = below(5);
      // An empty buffer can only grow. This also keeps below(0) out of the other branches.
      if (bytes.empty() || kind == 0) {
        // The added 1 lets the new byte land after the last one.
        bytes.insert(bytes.begin() + below(static_cast<std::uint32_t>(bytes.size()) + 1),
                     static_cast<std::uint8_t>(rng_()));
      } else if (kind == 1) {
        bytes[below(static_cast<std::uint32_t>(bytes.size()))] = static_cast<std::uint8_t>(rng_());
      } else if (kind == 2) {
        // The new length is below the old one, so at least one byte goes.
        bytes.resize(below(static_cast<std::uint32_t>(bytes.size())));
      } else if (kind == 3) {
        // Sizes and tags near the edges of their forms.
        static const std::uint8_t kEdges[] = {0, 1, 12, 13, 14, 15, 253, 254, 255};
        bytes[below(static_cast<std::uint32_t>(bytes.size()))] = kEdges[below(sizeof kEdges)];
      } else {
        bytes.erase(bytes.begin() + below(static_cast<std::uint32_t>(bytes.size())));
      }
    }
    return bytes;
  }

  Bytes noise() {
    Bytes bytes(below(64));
    for (auto &b : bytes) b = static_cast<std::uint8_t>(rng_());
    return bytes;
  }

 private:
  std::string text() {
    // Pieces of one, two and four bytes per character, plus an empty one, so byte counts and
    // character counts differ. All are valid UTF-8, so the encoder leaves them as they are.
    static const char *kPieces[] = {"a", "key", "\xC3\xA9", "\xF0\x9F\x98\x80", "", "stage"};
    std::string out;
    for (std::uint32_t i = below(4); i > 0; --i) out += kPieces[below(6)];
    return out;
  }
  template <typename T>
  std::vector<T> list() {
    std::vector<T> items(below(6));
    // Values stay below 1000, which float holds exactly; for bytes they wrap modulo 256.
    for (auto &item : items) item = static_cast<T>(rng_() % 1000);
    return items;
  }

  std::mt19937 rng_;
};

// Decodes with `decode`; when that works, the value's encoding must be stable.
template <typename Decode, typename Encode>
void CheckStable(const Bytes &input, Decode decode, Encode encode) {
  try {
    auto first = decode(input);
    // The input itself is not compared, because the decoder also takes forms the encoder does not
    // produce: an int64 tag on a small number, an overlong size, nonzero padding. One encoding
    // settles these, and the second must match it.
    const Bytes once = encode(first);
    const Bytes twice = encode(decode(once));
    ASSERT_EQ(once, twice);
  } catch (const CodecError &) {
  }
}

TEST(CodecRandomInput, DecodersRefuseOrRoundTripEveryBuffer) {
  RandomValues random(20261221);
  // A slow build stops early instead of hanging; the count at the end checks that enough was still
  // covered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int decodedCount = 0;
  for (int round = 0; round < 6000 && std::chrono::steady_clock::now() < deadline; ++round) {
    const EncodableValue value = random.value(0);
    Bytes message;
    // Takes turns between a bare value, a method call and an envelope, so each decoder also sees
    // well-formed messages meant for another.
    switch (round % 3) {
      case 0:
        message = messages.encode(value);
        break;
      case 1:
        message = methods.encodeMethodCall({"m", value});
        break;
      default:
        message = random.below(2) ? methods.encodeSuccessEnvelope(value)
                                  : methods.encodeErrorEnvelope("code", "text", value);
    }
    // Each input goes through all three decoders. The braced list is evaluated left to right,
    // which keeps the order of random draws fixed.
    for (const Bytes &input : {message, random.mutate(message), random.noise()}) {
      CheckStable(
          input, [](const Bytes &b) { return messages.decode(b); },
          [](const EncodableValue &v) { return messages.encode(v); });
      CheckStable(
          input, [](const Bytes &b) { return methods.decodeMethodCall(b); },
          [](const MethodCall &c) { return methods.encodeMethodCall(c); });
      CheckStable(
          input, [](const Bytes &b) { return methods.decodeEnvelope(b); },
          [](const MethodEnvelope &e) {
            return e.error ? methods.encodeErrorEnvelope(e.error->code, e.error->message,
                                                         e.error->details)
                           : methods.encodeSuccessEnvelope(e.result);
          });
      // A failed ASSERT in CheckStable only leaves that helper, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
    }
    // Unmutated values always decode back.
    if (round % 3 == 0) {
      // Here the bytes must equal the original, since the encoder wrote them.
      EXPECT_EQ(messages.encode(messages.decode(message)), message);
      ++decodedCount;
    }
  }
  // A full run counts 2000. Passing 100 takes at least 301 rounds, since one round in three
  // counts.
  EXPECT_GT(decodedCount, 100);
}

}  // namespace
}  // namespace corvane::embedder
