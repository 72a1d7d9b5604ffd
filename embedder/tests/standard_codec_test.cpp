/*
 * Pins the codec's wire format by comparing encoded values with literal bytes, then covers what
 * literals alone do not: size prefixes, integer widths, special doubles, ill-formed text, repeated
 * map keys and nesting depth. Parameterised suites run one check over a table of cases, and the
 * plain tests build larger input in loops. A value is a tag byte followed by its payload, with
 * sizes and numbers in little-endian order. Malformed input must end in CodecError, and the
 * encoder keeps to the same depth limit as the decoder.
 */
#include "embedder/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::embedder {
namespace {

const StandardMessageCodec &codec = StandardMessageCodec::instance();

struct ByteCase {
  // Also becomes the test's name through the generator lambda, so it must be unique in the table
  // and hold only letters, digits and underscores.
  std::string name;
  EncodableValue value;
  Bytes bytes;
};

// Joins runs of bytes, so that a case can mix literal tags and sizes with the characters from
// Text.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Text(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

class StandardCodecBytes : public testing::TestWithParam<ByteCase> {};

TEST_P(StandardCodecBytes, EncodesToAndDecodesFromTheExactBytes) {
  // Both directions are held against fixed bytes, because a plain round trip would pass even if
  // encoder and decoder shared the same mistake.
  const ByteCase &c = GetParam();
  EXPECT_EQ(codec.encode(c.value), c.bytes);
  EXPECT_EQ(codec.decode(c.bytes), c.value);
}

const double kOnePointFive = 1.5;  // 0x3FF8000000000000

// Padding is counted from the start of the message, not from the value. A lone double has its tag
// at offset 0, so seven zeros bring the data to offset 8. In Float64AfterOddLengthString seven
// bytes come first, so one zero is enough. The padding of a typed list follows its count and is
// written even when the list is empty: tag 11, count 0 and six zeros. NegativeInt64 is
// 0xFFFFFFFF7FFFFFFF, one below the 32-bit range, so it needs tag 4.
INSTANTIATE_TEST_SUITE_P(
    EveryTag, StandardCodecBytes,
    testing::Values(
        ByteCase{"Null", EncodableValue(), {0}}, ByteCase{"True", EncodableValue(true), {1}},
        ByteCase{"False", EncodableValue(false), {2}},
        ByteCase{"Int32", EncodableValue(0x01020304), {3, 4, 3, 2, 1}},
        ByteCase{"NegativeInt32", EncodableValue(-2), {3, 0xFE, 0xFF, 0xFF, 0xFF}},
        ByteCase{
            "Int64", EncodableValue(std::int64_t{0x0102030405060708}), {4, 8, 7, 6, 5, 4, 3, 2, 1}},
        ByteCase{"NegativeInt64",
                 EncodableValue(std::int64_t{-0x80000001LL}),
                 {4, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        ByteCase{"Float64AlignedAfterTag",
                 EncodableValue(kOnePointFive),
                 {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        ByteCase{"String", EncodableValue("hello"), Concat({{7, 5}, Text("hello")})},
        ByteCase{"EmptyString", EncodableValue(""), {7, 0}},
        ByteCase{"Utf8String", EncodableValue("\xC3\xA9"), {7, 2, 0xC3, 0xA9}},
        ByteCase{
            "Uint8List", EncodableValue(std::vector<std::uint8_t>{1, 2, 0xFF}), {8, 3, 1, 2, 0xFF}},
        ByteCase{"Int32ListAlignedTo4",
                 EncodableValue(std::vector<std::int32_t>{1, -1}),
                 {9, 2, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        ByteCase{"Int64ListAlignedTo8",
                 EncodableValue(std::vector<std::int64_t>{2}),
                 {10, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        ByteCase{"Float32ListAlignedTo4",
                 EncodableValue(std::vector<float>{1.0f}),
                 {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
        ByteCase{"Float64ListAlignedTo8",
                 EncodableValue(std::vector<double>{kOnePointFive}),
                 {11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        ByteCase{"EmptyTypedListStillAligns",
                 EncodableValue(std::vector<double>{}),
                 {11, 0, 0, 0, 0, 0, 0, 0}},
        ByteCase{"List",
                 EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
                 {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
        ByteCase{"MapInInsertionOrder",
                 EncodableValue(EncodableMap{{"b", EncodableValue(true)}, {"a", EncodableValue()}}),
                 {13, 2, 7, 1, 'b', 1, 7, 1, 'a', 0}},
        ByteCase{"Float64AfterOddLengthString",
                 EncodableValue(EncodableList{EncodableValue("ab"), EncodableValue(kOnePointFive)}),
                 {12, 2, 7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        ByteCase{"Int32ListAfterOddLengthString",
                 EncodableValue(EncodableList{EncodableValue("a"),
                                              EncodableValue(std::vector<std::int32_t>{7})}),
                 {12, 2, 7, 1, 'a', 9, 1, 0, 7, 0, 0, 0}},
        ByteCase{"NestedMapOfList",
                 EncodableValue(EncodableMap{
                     {"k", EncodableValue(EncodableList{EncodableValue(false)})}}),
                 {13, 1, 7, 1, 'k', 12, 1, 2}}),
    [](const testing::TestParamInfo<ByteCase> &info) { return info.param.name; });

struct SizeCase {
  // The size field alone, without the tag before it or the text after it.
  std::size_t length;
  Bytes prefix;
};

class StandardCodecSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(StandardCodecSizes, UsesTheShortestSizeForm) {
  const SizeCase &c = GetParam();
  const std::string text(c.length, 'x');
  const Bytes encoded = codec.encode(EncodableValue(text));
  // One tag byte, the size field, then the text: a length of 254 gives 1 + 3 + 254 = 258 bytes.
  ASSERT_EQ(encoded.size(), 1 + c.prefix.size() + c.length);
  EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.begin() + 1 + c.prefix.size()), c.prefix);
  EXPECT_EQ(codec.decode(encoded), EncodableValue(text));
}

// Sizes up to 253 take one byte. The byte 254 announces a two-byte size and 255 a four-byte one,
// so 254 itself already needs the longer form {254, 254, 0}, and 65536 is the first size to need
// four bytes.
INSTANTIATE_TEST_SUITE_P(Boundaries, StandardCodecSizes,
                         testing::Values(SizeCase{253, {253}}, SizeCase{254, {254, 254, 0}},
                                         SizeCase{65535, {254, 0xFF, 0xFF}},
                                         SizeCase{65536, {255, 0, 0, 1, 0}}));

TEST(StandardCodecSizes, ListCountUsesTheSameSizeForm) {
  const EncodableList list(300, EncodableValue());
  const Bytes encoded = codec.encode(EncodableValue(list));
  // Four bytes of header, then one zero tag for each null element. The count 300 is 0x012C,
  // written low byte first as 0x2C, 0x01.
  ASSERT_EQ(encoded.size(), 4u + 300u);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 4), (Bytes{12, 254, 0x2C, 0x01}));
  EXPECT_EQ(codec.decode(encoded).asList().size(), 300u);
}

// The width follows from the value and not from the type it was built with: an int64 within the
// 32-bit range goes out as tag 3 and four bytes. Code that reads a decoded integer therefore can't
// rely on getting back the width that was sent.
TEST(StandardCodecIntegers, IntegersThatFit32BitsAreWrittenAsInt32) {
  for (std::int64_t value :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{std::numeric_limits<std::int32_t>::max()},
        std::int64_t{std::numeric_limits<std::int32_t>::min()}}) {
    const Bytes encoded = codec.encode(EncodableValue(value));
    ASSERT_EQ(encoded.size(), 5u) << value;
    EXPECT_EQ(encoded[0], 3);
    EXPECT_EQ(codec.decode(encoded), EncodableValue(static_cast<std::int32_t>(value)));
  }
  // The nearest values outside the 32-bit range on either side, and the 64-bit extremes, take tag
  // 4 and eight bytes.
  for (std::int64_t value :
       {std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
        std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    const Bytes encoded = codec.encode(EncodableValue(value));
    ASSERT_EQ(encoded.size(), 9u) << value;
    EXPECT_EQ(encoded[0], 4);
    EXPECT_EQ(codec.decode(encoded), EncodableValue(value));
  }
}

TEST(StandardCodecRoundTrip, KeepsEveryKindNestedInListsAndMaps) {
  // The shift by 40 puts the integer beyond 32 bits, so it stays an int64 through the round trip.
  // The text holds a three-byte and a four-byte UTF-8 sequence.
  EncodableMap inner{{"int64", EncodableValue(std::int64_t{1} << 40)},
                     {"f32", EncodableValue(std::vector<float>{0.5f, -2.0f})},
                     {"bytes", EncodableValue(std::vector<std::uint8_t>{})},
                     {"text", EncodableValue("\xE4\xB8\xAD\xF0\x9F\x98\x80")}};
  EncodableValue value(EncodableMap{
      {"list", EncodableValue(EncodableList{EncodableValue(), EncodableValue(true),
                                            EncodableValue(-0.25), EncodableValue(inner)})},
      {"i64s", EncodableValue(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()})},
      {"f64s", EncodableValue(std::vector<double>{1e300, -0.0})},
      {"empty", EncodableValue(EncodableMap{})},
  });
  EXPECT_EQ(codec.decode(codec.encode(value)), value);
}

TEST(StandardCodecRoundTrip, KeepsSpecialDoublesBitForBit) {
  for (double value :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0,
        std::numeric_limits<double>::denorm_min()}) {
    const Bytes encoded = codec.encode(EncodableValue(value));
    const double decoded = codec.decode(encoded).asDouble();
    // Compared as bits because NaN is unequal to itself and -0.0 equals 0.0, so a comparison of
    // doubles would fail on the first and miss a lost sign on the second.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(decoded), std::bit_cast<std::uint64_t>(value));
  }
}

TEST(StandardCodecStrings, IllFormedUtf8IsSentWithReplacementCharacters) {
  // The literals are split before each b, since b is a hex digit and would otherwise be read as
  // part of the \xFF escape. The lone 0xFF and the unfinished 0xC3 at the end each become one
  // U+FFFD.
  const Bytes encoded =
      codec.encode(EncodableValue(std::string("a\xFF"
                                              "b\xC3")));
  EXPECT_EQ(codec.decode(encoded), EncodableValue("a\xEF\xBF\xBD"
                                                  "b\xEF\xBF\xBD"));
}

TEST(StandardCodecMaps, RepeatedKeyKeepsTheLastValueAtTheFirstPlace) {
  // Three entries: a is 1, b is null, a is 2. The second a overwrites the value of the first,
  // which leaves two entries.
  const Bytes small{13, 3, 7, 1, 'a', 3, 1, 0, 0, 0, 7, 1, 'b', 0, 7, 1, 'a', 3, 2, 0, 0, 0};
  EXPECT_EQ(codec.decode(small),
            EncodableValue(EncodableMap{{"a", EncodableValue(2)}, {"b", EncodableValue()}}));

  // Large maps take the indexed path; the outcome must be the same.
  Bytes large{13, 40};
  // Twenty letters, each written twice, with the loop counter as an int32 value. The counter stays
  // below 40, so it fits the lowest byte and the other three are zero.
  for (int i = 0; i < 40; ++i) {
    const char key = static_cast<char>('a' + i % 20);
    large.insert(large.end(),
                 {7, 1, static_cast<std::uint8_t>(key), 3, static_cast<std::uint8_t>(i), 0, 0, 0});
  }
  const EncodableValue decoded = codec.decode(large);
  // The letter a comes at 0 and 20 and must keep 20 while staying first; t comes at 19 and 39 and
  // must keep 39.
  ASSERT_EQ(decoded.asMap().size(), 20u);
  auto it = decoded.asMap().begin();
  EXPECT_EQ(it->first, "a");
  EXPECT_EQ(it->second, EncodableValue(20));
  EXPECT_EQ(decoded.asMap().at("t"), EncodableValue(39));
}

struct MalformedCase {
  std::string name;
  Bytes bytes;
};

class StandardCodecMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(StandardCodecMalformed, IsRefusedWithCodecError) {
  // The exception type matters: running out of memory on a huge claimed size would throw something
  // else and fail the check.
  EXPECT_THROW(codec.decode(GetParam().bytes), CodecError);
}

// Each level is a list tag with a count of one, so Nested(2, 0) gives 12, 1, 12, 1, 0: a null
// inside two lists.
Bytes Nested(int depth, std::uint8_t innermost) {
  Bytes out;
  for (int i = 0; i < depth; ++i) out.insert(out.end(), {12, 1});
  out.push_back(innermost);
  return out;
}

// The Huge cases claim 0xFFFFFFFF items with only a few bytes behind them. Float64WithoutPadding
// has seven bytes after the tag, which alignment uses up, leaving nothing for the number. The two
// Trailing cases hold a complete value followed by one byte too many, so decoding must use up the
// whole input. DeepNestingWithoutEnd has 100000 levels and ends on a list tag without a count; a
// decoder that recursed without a limit could exhaust the stack on it.
INSTANTIATE_TEST_SUITE_P(
    Table, StandardCodecMalformed,
    testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"UnknownTag5", {5}},
                    MalformedCase{"UnknownTag15", {15}}, MalformedCase{"UnknownTag255", {255}},
                    MalformedCase{"TruncatedInt32", {3, 1, 0, 0}},
                    MalformedCase{"TruncatedInt64", {4, 1, 0, 0, 0, 0, 0, 0}},
                    MalformedCase{"Float64WithoutPadding", {6, 0, 0, 0, 0, 0, 0, 0}},
                    MalformedCase{"TruncatedFloat64", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                    MalformedCase{"StringPastTheEnd", {7, 5, 'a', 'b'}},
                    MalformedCase{"TruncatedTwoByteSize", {7, 254, 1}},
                    MalformedCase{"TruncatedFourByteSize", {7, 255, 0, 0}},
                    MalformedCase{"HugeStringSize", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
                    MalformedCase{"HugeUint8ListSize", {8, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
                    MalformedCase{"HugeInt64ListSize",
                                  {10, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
                    MalformedCase{"HugeListSize", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
                    MalformedCase{"HugeMapSize", {13, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
                    MalformedCase{"TypedListMissingElements", {9, 2, 0, 0, 1, 0, 0, 0}},
                    MalformedCase{"ListMissingElements", {12, 2, 0}},
                    MalformedCase{"MapMissingValue", {13, 1, 7, 1, 'a'}},
                    MalformedCase{"MapKeyInteger", {13, 1, 3, 1, 0, 0, 0, 0}},
                    MalformedCase{"MapKeyNull", {13, 1, 0, 0}},
                    MalformedCase{"MapKeyList", {13, 1, 12, 0, 0}},
                    MalformedCase{"TrailingByte", {0, 0}},
                    MalformedCase{"TrailingAfterString", {7, 1, 'a', 'b'}},
                    MalformedCase{"InvalidUtf8Byte", {7, 1, 0xFF}},
                    MalformedCase{"OverlongUtf8", {7, 2, 0xC0, 0x80}},
                    MalformedCase{"Utf8Surrogate", {7, 3, 0xED, 0xA0, 0x80}},
                    MalformedCase{"TruncatedUtf8Sequence", {7, 2, 0xE4, 0xB8}},
                    MalformedCase{"InvalidUtf8MapKey", {13, 1, 7, 1, 0x80, 0}},
                    MalformedCase{"NestedTooDeeply", Nested(kMaxNestingDepth + 1, 0)},
                    MalformedCase{"DeepNestingWithoutEnd", Nested(100000, 12)}),
    [](const testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

TEST(StandardCodecNesting, AcceptsNestingUpToTheLimit) {
  // Exactly at the limit, one level less than the NestedTooDeeply case, so the two together fix
  // where the boundary lies.
  const EncodableValue decoded = codec.decode(Nested(kMaxNestingDepth, 0));
  EXPECT_EQ(codec.encode(decoded), Nested(kMaxNestingDepth, 0));
}

TEST(StandardCodecNesting, RefusesToEncodeWhatItWouldNotDecode) {
  EncodableValue value;
  // The loop includes the limit itself, so it wraps the null in kMaxNestingDepth + 1 lists, one
  // more than is allowed.
  for (int i = 0; i <= kMaxNestingDepth; ++i) value = EncodableValue(EncodableList{value});
  EXPECT_THROW(codec.encode(value), CodecError);
}

}  // namespace
}  // namespace corvane::embedder
