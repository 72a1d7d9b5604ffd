/*
 * Checks how counts, units and progress texts come out in seven languages. The helper texts turns
 * a language code into its localization object, and the tests run inputs through it and compare
 * the result with the expected wording. The count tables favour numbers at which a language
 * changes its plural form, and the first one adds numbers large enough to need digit grouping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/l10n/app_localizations_delegate.h"

namespace corvane::l10n {
namespace {

struct CountCase {
  std::string_view language;
  std::int64_t count;
  std::string_view expected;
};

// Builds a new object on each call and hands it to the caller. In a one-line check the temporary
// lives until the whole comparison is done, so even a view into it would stay valid there.
std::unique_ptr<AppLocalizations> texts(std::string_view language) {
  return lookupAppLocalizations(Locale(std::string(language)));
}

TEST(PluralTexts, TestProtocolCountChoosesTheLanguagesForm) {
  // Russian goes by the last digits: 21 takes the form of 1 and 22 that of 2, but 11, 12 and 111
  // take the form of 5. Arabic has words without a digit for 1 and 2, one form for 3 to 10 that
  // returns at 103, and another for 11, 21 and 100. French treats 0 like 1. The separators in 1500
  // are written as escapes for French and Russian because those no-break spaces look like ordinary
  // ones in an editor.
  const std::vector<CountCase> cases = {
      {"en", 0, "0 protocols"},
      {"en", 1, "1 protocol"},
      {"en", 2, "2 protocols"},
      {"en", 5, "5 protocols"},
      {"en", 1500, "1,500 protocols"},
      {"en", 1234567, "1,234,567 protocols"},
      {"es", 1, "1 protocolo"},
      {"es", 0, "0 protocolos"},
      {"es", 5, "5 protocolos"},
      {"es", 1500, "1.500 protocolos"},
      {"fr", 0, "0 protocole"},
      {"fr", 1, "1 protocole"},
      {"fr", 2, "2 protocoles"},
      {"fr", 1500, "1\u202f500 protocoles"},
      {"ar", 0, "0 بروتوكولًا"},
      {"ar", 1, "بروتوكول واحد"},
      {"ar", 2, "بروتوكولين"},
      {"ar", 3, "3 بروتوكولات"},
      {"ar", 5, "5 بروتوكولات"},
      {"ar", 10, "10 بروتوكولات"},
      {"ar", 11, "11 بروتوكولًا"},
      {"ar", 21, "21 بروتوكولًا"},
      {"ar", 100, "100 بروتوكولًا"},
      {"ar", 103, "103 بروتوكولات"},
      {"ar", 1500, "1,500 بروتوكولًا"},
      {"ru", 1, "1 протокол"},
      {"ru", 21, "21 протокол"},
      {"ru", 2, "2 протокола"},
      {"ru", 22, "22 протокола"},
      {"ru", 5, "5 протоколов"},
      {"ru", 0, "0 протоколов"},
      {"ru", 11, "11 протоколов"},
      {"ru", 12, "12 протоколов"},
      {"ru", 111, "111 протоколов"},
      {"ru", 1500, "1\u00a0500 протоколов"},
      {"tr", 1, "1 protokol"},
      {"tr", 5, "5 protokol"},
      {"tr", 1500, "1.500 protokol"},
      {"zh", 1, "1 个协议"},
      {"zh", 5, "5 个协议"},
      {"zh", 1500, "1,500 个协议"},
  };
  for (const CountCase &entry : cases) {
    EXPECT_EQ(texts(entry.language)->testProtocolCount(entry.count), entry.expected)
        << entry.language << " " << entry.count;
  }
}

TEST(PluralTexts, ShowMoreProtocolsChoosesTheLanguagesForm) {
  // In Arabic the count stands in brackets after a fixed sentence, so 1 and 3 need no separate
  // noun forms.
  const std::vector<CountCase> cases = {
      {"en", 1, "Show 1 more protocol"},
      {"en", 3, "Show 3 more protocols"},
      {"es", 1, "Mostrar 1 protocolo más"},
      {"es", 3, "Mostrar 3 protocolos más"},
      {"fr", 0, "Afficher 0 protocole de plus"},
      {"fr", 1, "Afficher 1 protocole de plus"},
      {"fr", 3, "Afficher 3 protocoles de plus"},
      {"ru", 1, "Показать ещё 1 протокол"},
      {"ru", 3, "Показать ещё 3 протокола"},
      {"ru", 5, "Показать ещё 5 протоколов"},
      {"ru", 31, "Показать ещё 31 протокол"},
      {"ar", 1, "عرض المزيد من البروتوكولات (1)"},
      {"ar", 3, "عرض المزيد من البروتوكولات (3)"},
      {"tr", 3, "3 protokol daha göster"},
      {"zh", 3, "显示另外 3 个协议"},
  };
  for (const CountCase &entry : cases) {
    EXPECT_EQ(texts(entry.language)->showMoreProtocols(entry.count), entry.expected)
        << entry.language << " " << entry.count;
  }
}

struct UnitCase {
  std::string_view language;
  std::string_view mbps;
  std::string_view ms;
};

TEST(UnitTexts, PutTheLanguagesUnitAfterTheValue) {
  const std::vector<UnitCase> cases = {
      {"en", "42 Mbps", "42 ms"},           {"es", "42 Mbps", "42 ms"},
      {"tr", "42 Mbps", "42 ms"},           {"zh", "42 Mbps", "42 毫秒"},
      {"fr", "42 Mbit/s", "42 ms"},         {"ru", "42 Мбит/с", "42 мс"},
      {"ar", "42 م.بت/ث", "42 مللي ثانية"},
  };
  for (const UnitCase &entry : cases) {
    const auto l10n = texts(entry.language);
    EXPECT_EQ(l10n->mbps("42"), entry.mbps) << entry.language;
    EXPECT_EQ(l10n->ms("42"), entry.ms) << entry.language;
  }
}

TEST(ProgressTexts, TurkishNamesTheTotalFirstAndChineseUsesASlash) {
  const auto tr = texts("tr");
  const std::string progress = tr->protocolTestProgress("2", "5");
  // Compares positions, so the 5 must come before the 2. A missing 5 would give npos, the largest
  // value, and fail too.
  EXPECT_LT(progress.find('5'), progress.find('2')) << progress;
  const auto zh = texts("zh");
  EXPECT_NE(zh->protocolTestProgress("2", "5").find("2/5"), std::string::npos);
  EXPECT_NE(zh->protocolTestTotals("2", "5", "1").find("2/5"), std::string::npos);
}

}  // namespace
}  // namespace corvane::l10n
