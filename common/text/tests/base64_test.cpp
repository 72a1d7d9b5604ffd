/*
 * Checks the encoder against both alphabets and the decoder against three pairings of symbol and
 * padding rules. Both tests are tables: a row holds one input and what each alphabet or rule must
 * make of it, and the row's text is printed when a check fails.
 */
#include "common/text/base64.h"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

TEST(Base64Test, EncodesEachAlphabetPadded) {
  struct Case {
    std::string_view bytes;
    std::string_view standard;
    std::string_view urlSafe;
  };
  // The lengths cover one, two and no missing bytes in the last group. FB FF splits into 62, 63
  // and 60, so it uses both symbols in which the alphabets differ. The zero bytes need an explicit
  // length, or the view would end at the first one.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg=="},
      {"fo", "Zm8=", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg=="},
      {"\xfb\xff", "+/8=", "-_8="},
      {"\xfb\xef\xbe", "++++", "----"},
      {std::string_view("\0\0\0", 3), "AAAA", "AAAA"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes, Base64Alphabet::kStandard), c.standard) << c.standard;
    EXPECT_EQ(EncodeBase64(c.bytes, Base64Alphabet::kUrlSafe), c.urlSafe) << c.urlSafe;
    // Existing text must survive, as AppendBase64 adds to the string and does not replace it.
    std::string out = "key:";
    AppendBase64(out, c.bytes, Base64Alphabet::kUrlSafe);
    EXPECT_EQ(out, "key:" + std::string(c.urlSafe));
  }
}

// Each row reads one text under every rule; nullopt cells name the fault.
TEST(Base64Test, EachReadingRuleAcceptsItsOwnTexts) {
  struct Rule {
    Base64Symbols symbols;
    Base64Padding padding;
  };
  // The order matters: rule r is checked against column r of each row below.
  const Rule rules[] = {
      {Base64Symbols::kUrlSafe, Base64Padding::kWholeOrNone},
      {Base64Symbols::kStandard, Base64Padding::kWholeOrNone},
      {Base64Symbols::kEither, Base64Padding::kRestored},
  };
  struct Outcome {
    std::optional<std::string> bytes;
    // Compared only when bytes is nullopt, so ok() can leave it at its default.
    Base64Fault fault = Base64Fault::kCharacter;
  };
  auto ok = [](std::string bytes) { return Outcome{std::move(bytes)}; };
  const Outcome character{std::nullopt, Base64Fault::kCharacter};
  const Outcome padding{std::nullopt, Base64Fault::kPadding};
  struct Case {
    std::string_view text;
    Outcome outcomes[3];
  };
  // "Z" fails under every rule because one symbol carries six bits, less than a byte. "AB=C" has a
  // whole length, so it passes the length check and fails at the symbol after "=".
  const Case cases[] = {
      {"", {ok(""), ok(""), ok("")}},
      {"Zm9v", {ok("foo"), ok("foo"), ok("foo")}},
      {"Zg==", {ok("f"), ok("f"), ok("f")}},
      {"Zg", {ok("f"), ok("f"), ok("f")}},
      {"Zm8", {ok("fo"), ok("fo"), ok("fo")}},
      // A cut padding reads only where it is restored.
      {"Zg=", {padding, padding, ok("f")}},
      {"-_8", {ok("\xfb\xff"), character, ok("\xfb\xff")}},
      {"+/8=", {character, ok("\xfb\xff"), ok("\xfb\xff")}},
      {"Z", {padding, padding, padding}},
      {"Zm9vY", {padding, padding, padding}},
      {"A===", {padding, padding, padding}},
      {"Zg==Zg==", {padding, padding, padding}},
      {"AB=C", {character, character, character}},
      {"Zm9v!", {character, character, character}},
      {"Zm 9v", {character, character, character}},
  };
  for (const Case &c : cases) {
    for (std::size_t r = 0; r < 3; ++r) {
      const Outcome &expected = c.outcomes[r];
      // Starts as the wrong fault, so a decoder that fails without setting the reason is caught.
      Base64Fault fault = expected.fault == Base64Fault::kCharacter ? Base64Fault::kPadding
                                                                    : Base64Fault::kCharacter;
      EXPECT_EQ(DecodeBase64(c.text, rules[r].symbols, rules[r].padding, &fault), expected.bytes)
          << c.text << " rule " << r;
      if (!expected.bytes) {
        EXPECT_EQ(fault, expected.fault) << c.text << " rule " << r;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::text
