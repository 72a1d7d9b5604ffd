/*
 * Checks the UTF-8 code against one table of byte strings, whose rows give the input, whether it
 * is well-formed and the text expected from each repairing policy. The fixture has no state of its
 * own: each row goes through validation, strict conversion and both repairs, and then separately
 * through the JSON library's writer. The last test calls the sequence scanner directly, because
 * the table shows its lengths and replacement counts only through their effect on whole strings.
 */
#include "common/text/utf8.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::text {
namespace {

constexpr std::string_view R = kReplacementCharacter;

struct Utf8Case {
  const char *name;
  // Owns its length, so a row can carry a NUL byte: SmallestOfEachLength passes 10 (1 + 2 + 3 + 4
  // bytes), where the bare literal would end at its leading \x00.
  std::string bytes;
  bool valid;
  // What kRepair and kRepairEachByte make of the bytes.
  std::string repaired;
  std::string repairedEachByte;
};

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) joined += part;
  return joined;
}

// One row per input, one column per policy, so the policies' difference shows:
// they part only where a sequence starts well and stops short.
const Utf8Case kCases[] = {
    {"Empty", "", true, "", ""},
    {"Ascii", "plain", true, "plain", "plain"},
    {"TwoThreeFourBytes", "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8F\xB3", true,
     "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8F\xB3", "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8F\xB3"},
    {"SmallestOfEachLength", std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10), true,
     std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10),
     std::string("\x00\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10)},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"BeyondLargest", "\xF4\x90\x80\x80", false, Join({R, R, R, R}), Join({R, R, R, R})},
    {"LeadBeyondF4", "\xF5\x80\x80\x80", false, Join({R, R, R, R}), Join({R, R, R, R})},
    {"OverlongSlash", "\xC0\xAF", false, Join({R, R}), Join({R, R})},
    {"OverlongThreeBytes", "\xE0\x80\xAF", false, Join({R, R, R}), Join({R, R, R})},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false, Join({R, R, R, R}), Join({R, R, R, R})},
    {"Surrogate", "\xED\xA0\x80", false, Join({R, R, R}), Join({R, R, R})},
    {"LowSurrogate", "\xED\xBF\xBF", false, Join({R, R, R}), Join({R, R, R})},
    {"LoneContinuation", "\x80", false, std::string(R), std::string(R)},
    {"InvalidByte",
     "a\xFF"
     "b",
     false, Join({"a", R, "b"}), Join({"a", R, "b"})},
    {"MissingContinuation", "\xC3(", false, Join({R, "("}), Join({R, "("})},
    {"TruncatedTwoBytes", "\xC3", false, std::string(R), std::string(R)},
    {"TruncatedAtEnd", "ok\xE2\x9C", false, Join({"ok", R}), Join({"ok", R, R})},
    {"TruncatedFourBytes", "\xF0\x9F\x8F!", false, Join({R, "!"}), Join({R, R, R, "!"})},
    {"TruncatedThenValid", "\xE2\x9C\xC3\xA9", false, Join({R, "\xC3\xA9"}),
     Join({R, R, "\xC3\xA9"})},
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, EachPolicyKeepsValidTextAndTreatsTheRestByItsRule) {
  const Utf8Case &c = GetParam();
  EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  const auto strict = ToUtf8(c.bytes, Utf8Policy::kStrict);
  EXPECT_EQ(strict.has_value(), c.valid);
  // A refused row holds no text to compare, and dereferencing the empty optional would be
  // undefined.
  if (strict) {
    EXPECT_EQ(*strict, c.bytes);
  }
  EXPECT_EQ(RepairUtf8(c.bytes, Utf8Policy::kRepair), c.repaired);
  EXPECT_EQ(RepairUtf8(c.bytes, Utf8Policy::kRepairEachByte), c.repairedEachByte);
  // These two check the table itself: an expected text that is ill-formed would be a mistake in
  // the row.
  EXPECT_TRUE(IsValidUtf8(c.repaired));
  EXPECT_TRUE(IsValidUtf8(c.repairedEachByte));
}

// The JSON library's replacing writer, which the preference files are written
// with, follows kRepair exactly.
TEST_P(Utf8Test, RepairIsWhatTheJsonLibraryWrites) {
  const Utf8Case &c = GetParam();
  // -1 keeps the output on one line and false leaves non-ASCII bytes unescaped. The replace
  // handler is needed because the default one throws on ill-formed text.
  const auto written = nlohmann::ordered_json(c.bytes).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  EXPECT_EQ(nlohmann::ordered_json::parse(written).get<std::string>(), c.repaired);
}

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Test, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8SequenceTest, NamesTheLengthOfEachSequenceAndWhatOneReplacementStandsFor) {
  std::size_t replaced = 0;
  // Offset 0 is ASCII, 1 starts a two-byte sequence, and 3 starts a three-byte sequence of which
  // two bytes are present.
  const std::string text = "a\xC3\xA9\xE2\x9C";
  EXPECT_EQ(Utf8SequenceAt(text, 0, Utf8Policy::kRepair, replaced), 1u);
  EXPECT_EQ(Utf8SequenceAt(text, 1, Utf8Policy::kRepair, replaced), 2u);
  EXPECT_EQ(Utf8SequenceAt(text, 3, Utf8Policy::kRepair, replaced), 0u);
  EXPECT_EQ(replaced, 2u);
  EXPECT_EQ(Utf8SequenceAt(text, 3, Utf8Policy::kRepairEachByte, replaced), 0u);
  EXPECT_EQ(replaced, 1u);
}

}  // namespace
}  // namespace corvane::text
