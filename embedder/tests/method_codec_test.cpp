/*
 * Pins down the exact bytes of method calls and reply envelopes, and the input that decoding must
 * refuse. A call is a name followed by its arguments; an envelope starts with a kind byte, 0 for
 * success with one value or 1 for an error with code, message and details. Comparing against
 * literal bytes catches a mistake made alike in encoding and decoding, which a round trip would
 * hide.
 */
#include "embedder/method_codec.h"

#include <gtest/gtest.h>

namespace corvane::embedder {
namespace {

const StandardMethodCodec &codec = StandardMethodCodec::instance();

TEST(MethodCodecCalls, EncodeNameThenArguments) {
  // Strings are written as 7, a length and the characters, so "ping" takes six bytes; the closing
  // 0 is the null argument.
  EXPECT_EQ(codec.encodeMethodCall({"ping", EncodableValue()}),
            (Bytes{7, 4, 'p', 'i', 'n', 'g', 0}));
  const MethodCall call{"go", EncodableValue(EncodableMap{{"on", EncodableValue(true)}})};
  // After the name come 13 for a map, 1 for its single entry, the key "on" as a string, and a
  // final 1 for true.
  const Bytes bytes{7, 2, 'g', 'o', 13, 1, 7, 2, 'o', 'n', 1};
  EXPECT_EQ(codec.encodeMethodCall(call), bytes);
  const MethodCall decoded = codec.decodeMethodCall(bytes);
  EXPECT_EQ(decoded.method, "go");
  EXPECT_EQ(decoded.arguments, call.arguments);
}

TEST(MethodCodecCalls, AlignArgumentsFromTheStartOfTheMessage) {
  // Name "abc" ends at offset 5; the double's tag sits at 5, its bytes at 8.
  const Bytes bytes = codec.encodeMethodCall({"abc", EncodableValue(1.5)});
  // Offsets 6 and 7 are padding, and offsets 8 to 15 hold 1.5 in little-endian order.
  EXPECT_EQ(bytes, (Bytes{7, 3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(codec.decodeMethodCall(bytes).arguments, EncodableValue(1.5));
}

struct EnvelopeCase {
  std::string name;
  Bytes bytes;
  EncodableValue result;
  // Selects the kind of envelope: a value means an error envelope, and result is then not
  // compared.
  std::optional<MethodError> error;
};

class MethodCodecEnvelopes : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(MethodCodecEnvelopes, EncodeAndDecodeExactly) {
  const EnvelopeCase &c = GetParam();
  const Bytes encoded =
      c.error ? codec.encodeErrorEnvelope(c.error->code, c.error->message, c.error->details)
              : codec.encodeSuccessEnvelope(c.result);
  // Encoding and decoding are each checked against the table's bytes, so neither depends on the
  // other being right.
  EXPECT_EQ(encoded, c.bytes);
  const MethodEnvelope decoded = codec.decodeEnvelope(c.bytes);
  EXPECT_EQ(decoded.error, c.error);
  if (!c.error) {
    EXPECT_EQ(decoded.result, c.result);
  }
}

// In the aligned double, the kind is at offset 0 and the tag at 1, so six padding bytes bring the
// value to offset 8. An empty error message is sent as null and reads back as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, MethodCodecEnvelopes,
    testing::Values(EnvelopeCase{"SuccessNull", {0, 0}, EncodableValue(), std::nullopt},
                    EnvelopeCase{"SuccessInt", {0, 3, 1, 0, 0, 0}, EncodableValue(1), std::nullopt},
                    EnvelopeCase{"SuccessDoubleAlignedFromEnvelopeStart",
                                 {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
                                 EncodableValue(1.5),
                                 std::nullopt},
                    EnvelopeCase{"ErrorWithDetails",
                                 {1, 7, 1, 'c', 7, 2, 'm', 's', 7, 1, 'd'},
                                 EncodableValue(),
                                 MethodError{"c", "ms", EncodableValue("d")}},
                    EnvelopeCase{"ErrorWithoutDetails",
                                 {1, 7, 1, 'c', 7, 1, 'm', 0},
                                 EncodableValue(),
                                 MethodError{"c", "m", EncodableValue()}},
                    EnvelopeCase{"ErrorWithEmptyMessageSendsNull",
                                 {1, 7, 1, 'c', 0, 0},
                                 EncodableValue(),
                                 MethodError{"c", "", EncodableValue()}}),
    [](const testing::TestParamInfo<EnvelopeCase> &info) { return info.param.name; });

// Used by both the envelope suite and the call suite.
struct MalformedCase {
  std::string name;
  Bytes bytes;
};

class MethodCodecMalformedEnvelopes : public testing::TestWithParam<MalformedCase> {};

TEST_P(MethodCodecMalformedEnvelopes, AreRefused) {
  EXPECT_THROW(codec.decodeEnvelope(GetParam().bytes), CodecError);
}

// A null message is allowed but a null code is not. ErrorWithoutDetails stops after that message:
// {1, 7, 1, 'c', 0} lacks the details, one more 0 would complete it, and a second extra 0 is the
// trailing byte refused in the last case.
INSTANTIATE_TEST_SUITE_P(
    Table, MethodCodecMalformedEnvelopes,
    testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"UnknownKind", {2, 0}},
                    MalformedCase{"SuccessWithoutValue", {0}},
                    MalformedCase{"SuccessWithTrailingBytes", {0, 0, 0}},
                    MalformedCase{"ErrorCodeNotString", {1, 3, 1, 0, 0, 0, 0, 0}},
                    MalformedCase{"ErrorCodeNull", {1, 0, 0, 0}},
                    MalformedCase{"ErrorMessageNotString", {1, 7, 1, 'c', 1, 0}},
                    MalformedCase{"ErrorWithoutDetails", {1, 7, 1, 'c', 0}},
                    MalformedCase{"ErrorWithTrailingBytes", {1, 7, 1, 'c', 0, 0, 0}}),
    [](const testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

class MethodCodecMalformedCalls : public testing::TestWithParam<MalformedCase> {};

TEST_P(MethodCodecMalformedCalls, AreRefused) {
  EXPECT_THROW(codec.decodeMethodCall(GetParam().bytes), CodecError);
}

// Null arguments have to be written out, so a name alone is refused; {7, 1, 'a', 0} would be
// complete, and the byte after it makes TrailingBytes fail. TruncatedName announces 4 characters
// and holds one.
INSTANTIATE_TEST_SUITE_P(Table, MethodCodecMalformedCalls,
                         testing::Values(MalformedCase{"Empty", {}},
                                         MalformedCase{"NameNotString", {3, 1, 0, 0, 0, 0}},
                                         MalformedCase{"NameNull", {0, 0}},
                                         MalformedCase{"MissingArguments", {7, 1, 'a'}},
                                         MalformedCase{"TrailingBytes", {7, 1, 'a', 0, 0}},
                                         MalformedCase{"TruncatedName", {7, 4, 'a'}}),
                         [](const testing::TestParamInfo<MalformedCase> &info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace corvane::embedder
