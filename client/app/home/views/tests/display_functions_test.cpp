/*
 * Checks, mostly from tables of inputs and expected results, how a duration is written as text and
 * how a two-letter country code is found from a flag and a country field. Each table row runs as a
 * test of its own through a parameterised fixture. The last test calls the emoji decoder directly
 * at the limits of its range.
 */
#include "client/app/home/views/display_functions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::views {
namespace {

struct DurationCase {
  std::int64_t seconds;
  const char *text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FormatDurationTest, PadsEachPartToTwoDigits) {
  EXPECT_EQ(formatDuration(GetParam().seconds), GetParam().text);
}

// The rows sit on both sides of each carry, as 59 and 60 or 3599 and 3600. Hours never roll over
// into days: 360000 / 3600 is 100, so the hour part grows to three digits. A negative duration
// reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatDurationTest,
    ::testing::Values(DurationCase{0, "00:00:00"}, DurationCase{59, "00:00:59"},
                      DurationCase{60, "00:01:00"}, DurationCase{3599, "00:59:59"},
                      DurationCase{3600, "01:00:00"}, DurationCase{3661, "01:01:01"},
                      DurationCase{86400, "24:00:00"}, DurationCase{360000, "100:00:00"},
                      DurationCase{-5, "00:00:00"}));

struct CountryCase {
  const char *name;
  std::string countryCode;
  std::string flag;
  std::optional<std::string> expected;
};

class ResolveCountryCodeTest : public ::testing::TestWithParam<CountryCase> {};

TEST_P(ResolveCountryCodeTest, FlagFirstThenPlainCodes) {
  const CountryCase &c = GetParam();
  EXPECT_EQ(resolveCountryCode(c.countryCode, c.flag), c.expected) << c.name;
}

// The flag decides when it yields a code, and otherwise the country field is tried: a broken flag
// with "nl" gives "NL", the same flag with an empty field gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveCountryCodeTest,
    ::testing::Values(
        CountryCase{"emoji wins over the country field", "DE", "\U0001F1EC\U0001F1E7", "GB"},
        CountryCase{"plain letters in the flag field", "", "de", "DE"},
        CountryCase{"trimmed country field", " fr ", "", "FR"},
        CountryCase{"a whole word has no code", "Automatic", "", std::nullopt},
        CountryCase{"lone indicator then a letter", "",
                    "\U0001F1EC"
                    "B",
                    std::nullopt},
        CountryCase{"lone indicator falls to the country", "nl",
                    "\U0001F1EC"
                    "B",
                    "NL"},
        CountryCase{"text after the pair is ignored", "", "\U0001F1FA\U0001F1F8 USA", "US"},
        CountryCase{"digits are no code", "12", "", std::nullopt},
        CountryCase{"broken UTF-8 is no emoji", "it", "\xF0\x9F\x87", "IT"}),
    [](const auto &info) {
      // GoogleTest takes only letters, digits and underscores in a test name, so "broken UTF-8 is
      // no emoji" becomes "broken_UTF_8_is_no_emoji". Row names must still differ after this
      // replacement.
      std::string name;
      for (char c : std::string(info.param.name))
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      return name;
    });

TEST(CountryCodeFromFlagEmojiTest, MapsTheIndicatorRangeEnds) {
  // U+1F1E6 stands for A and U+1F1FF for Z, the first and last regional indicators.
  EXPECT_EQ(countryCodeFromFlagEmoji("\U0001F1E6\U0001F1FF"), "AZ");
  // One past Z is not a regional indicator.
  EXPECT_EQ(countryCodeFromFlagEmoji("\U0001F1E6\U0001F200"), "");
  // One indicator is half a flag and gives an empty string, not a single letter.
  EXPECT_EQ(countryCodeFromFlagEmoji("\U0001F1E6"), "");
}

}  // namespace
}  // namespace corvane::views
