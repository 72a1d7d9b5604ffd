/*
 * Checks that Locale maps outdated codes to current ones and reads the tags that systems report.
 * The first test builds locales directly and compares their parts, text and equality; the second
 * passes strings to Locale::parse and compares the result's toString, or expects no value. Both
 * rely on toString joining language, script and region with underscores.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/l10n/locale.h"

namespace corvane::l10n {
namespace {

TEST(Locale, ReplacesDeprecatedSubtagsInItsCanonicalCodes) {
  struct Case {
    Locale locale;
    std::string_view language;
    std::optional<std::string_view> region;
    std::string_view text;
  };
  // The script has no column of its own and shows only in the text, as in zh_Hant_TW.
  const std::vector<Case> cases = {
      {Locale("iw", std::nullopt, "IL"), "he", "IL", "he_IL"},
      {Locale("in"), "id", std::nullopt, "id"},
      {Locale("mo", std::nullopt, "MD"), "ro", "MD", "ro_MD"},
      {Locale("de", std::nullopt, "DD"), "de", "DE", "de_DE"},
      {Locale("my", std::nullopt, "BU"), "my", "MM", "my_MM"},
      {Locale("zh", "Hant", "TW"), "zh", "TW", "zh_Hant_TW"},
      {Locale("en"), "en", std::nullopt, "en"},
  };
  for (const Case &entry : cases) {
    EXPECT_EQ(entry.locale.canonicalLanguageCode(), entry.language) << entry.text;
    EXPECT_EQ(entry.locale.canonicalCountryCode(), entry.region) << entry.text;
    EXPECT_EQ(entry.locale.toString(), entry.text);
  }
  EXPECT_EQ(Locale("iw"), Locale("he"));
  EXPECT_NE(Locale("zh", "Hant"), Locale("zh"));
}

TEST(Locale, ParsesTheTagsSystemsReport) {
  struct Case {
    std::string_view tag;
    std::optional<std::string> parsed;  // toString of the result
  };
  // Case is normalised, and an encoding, modifier or extension is dropped: de_DE.UTF-8 gives
  // de_DE.
  const std::vector<Case> cases = {
      {"en", "en"},
      {"en-GB", "en_GB"},
      {"en_gb", "en_GB"},
      {"zh-hant-tw", "zh_Hant_TW"},
      {"zh_Hans", "zh_Hans"},
      {"es-419", "es_419"},
      {"de_DE.UTF-8", "de_DE"},
      {"sr_RS@latin", "sr_RS"},
      {"en-US-u-ca-gregory", "en_US"},
      {"iw-IL", "he_IL"},
      {"FR-ca", "fr_CA"},
      {"", std::nullopt},
      {"C", std::nullopt},
      {"-US", std::nullopt},
      {"e1-US", std::nullopt},
  };
  for (const Case &entry : cases) {
    const std::optional<Locale> locale = Locale::parse(entry.tag);
    // Stops on a mismatch, so the dereference below happens only when both sides hold a value.
    ASSERT_EQ(locale.has_value(), entry.parsed.has_value()) << entry.tag;
    if (locale) {
      EXPECT_EQ(locale->toString(), *entry.parsed) << entry.tag;
    }
  }
}

}  // namespace
}  // namespace corvane::l10n
