/*
 * Tests the way from a locale to its text object, through the delegate and through
 * lookupAppLocalizations directly. Only the canonical language code decides the choice; script and
 * region play no part, and an unsupported language ends in an UnsupportedLocaleError. The later
 * tests cover what the objects share, the wording of that error, the list of supported locales and
 * the single English text set.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/l10n/app_localizations_delegate.h"

namespace corvane::l10n {
namespace {

struct LocaleCase {
  Locale locale;
  bool supported;
  std::string_view localeName;  // empty when unsupported
};

// "iw" is refused because its canonical code "he" is not among the languages, and "EN" because the
// constructor keeps its case and the match is exact.
TEST(AppLocalizationsDelegate, LoadsByTheCanonicalLanguageCodeAlone) {
  const std::vector<LocaleCase> cases = {
      {Locale("en"), true, "en"},
      {Locale("en", std::nullopt, "GB"), true, "en"},
      {Locale("fr", std::nullopt, "CA"), true, "fr"},
      {Locale("zh", "Hant"), true, "zh"},
      {Locale("zh", "Hant", "TW"), true, "zh"},
      {Locale("zh", "Hans", "TW"), true, "zh"},
      {Locale("zh", std::nullopt, "CN"), true, "zh"},
      {Locale("ar", std::nullopt, "EG"), true, "ar"},
      {Locale("es", std::nullopt, "419"), true, "es"},
      {Locale("ru"), true, "ru"},
      {Locale("tr", std::nullopt, "TR"), true, "tr"},
      {Locale("iw", std::nullopt, "IL"), false, ""},
      {Locale("he"), false, ""},
      {Locale("de", std::nullopt, "DE"), false, ""},
      {Locale("pt", std::nullopt, "BR"), false, ""},
      {Locale("EN"), false, ""},
  };
  const AppLocalizationsDelegate delegate;
  for (const LocaleCase &entry : cases) {
    const std::string name = entry.locale.toString();
    EXPECT_EQ(delegate.isSupported(entry.locale), entry.supported) << name;
    if (entry.supported) {
      // The object load returns is a temporary, alive until the comparison on this line is done.
      EXPECT_EQ(delegate.load(entry.locale)->localeName(), entry.localeName) << name;
    } else {
      EXPECT_THROW(delegate.load(entry.locale), UnsupportedLocaleError) << name;
    }
  }
  // A second delegate of the same class brings no other texts, so replacing one by the other calls
  // for no reload.
  EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate{}));
}

// dynamic_cast gives null for an object of another class, which a comparison of locale names alone
// would not reveal. The object is gone after each check, so the pointer is only compared with null
// and never followed.
TEST(AppLocalizationsDelegate, EveryLanguageGetsItsOwnClass) {
  EXPECT_NE(dynamic_cast<AppLocalizationsAr *>(lookupAppLocalizations(Locale("ar")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsEn *>(lookupAppLocalizations(Locale("en")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsEs *>(lookupAppLocalizations(Locale("es")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsFr *>(lookupAppLocalizations(Locale("fr")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsRu *>(lookupAppLocalizations(Locale("ru")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsTr *>(lookupAppLocalizations(Locale("tr")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<AppLocalizationsZh *>(lookupAppLocalizations(Locale("zh")).get()),
            nullptr);
}

TEST(LookupAppLocalizations, GivesNewObjectsThatShareTheConstantTexts) {
  const auto first = lookupAppLocalizations(Locale("ru"));
  const auto second = lookupAppLocalizations(Locale("ru", std::nullopt, "RU"));
  // Both objects are still alive here, so different addresses prove that there are two of them.
  EXPECT_NE(first.get(), second.get());
  // A plain text is a view of the program's constants, not a copy per object.
  EXPECT_EQ(first->tapConnect().data(), second->tapConnect().data());
  EXPECT_EQ(first->localeName(), second->localeName());
}

TEST(LookupAppLocalizations, NamesTheUnsupportedLocaleInItsError) {
  struct ErrorCase {
    Locale locale;
    std::string_view quoted;
  };
  // The message quotes the canonical form, so a locale made with "iw" and "IL" is reported as
  // "he_IL".
  const std::vector<ErrorCase> cases = {
      {Locale("de"), "\"de\""},
      {Locale("iw", std::nullopt, "IL"), "\"he_IL\""},
      {Locale("sr", "Latn", "RS"), "\"sr_Latn_RS\""},
  };
  for (const ErrorCase &entry : cases) {
    try {
      lookupAppLocalizations(entry.locale);
      // Reached only if nothing was thrown; without it a locale that loads by mistake would pass
      // unnoticed.
      ADD_FAILURE() << entry.quoted << " was loaded";
    } catch (const UnsupportedLocaleError &error) {
      const std::string message = error.what();
      const std::string start = "AppLocalizations.delegate failed to load unsupported locale " +
                                std::string(entry.quoted) + ". ";
      EXPECT_TRUE(message.starts_with(start)) << message;
      // More than 40 characters must follow the fixed start, so the message has to go on with an
      // explanation.
      EXPECT_GT(message.size(), start.size() + 40) << message;
    }
  }
}

TEST(SupportedLocales, AreTheSevenBareLanguagesEnglishFirst) {
  std::vector<std::string> codes;
  // toString joins script and region to the language, so the bare codes expected below also depend
  // on both being absent.
  for (const Locale &locale : supportedLocales()) {
    EXPECT_FALSE(locale.scriptCode().has_value());
    EXPECT_FALSE(locale.rawCountryCode().has_value());
    codes.push_back(locale.toString());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "ar", "es", "fr", "ru", "tr", "zh"}));
}

TEST(EnglishStrings, IsOneEnglishTextSetForTheWholeRun) {
  const AppLocalizations &first = englishStrings();
  // Equal addresses show that repeated calls return the same object instead of building a new one.
  EXPECT_EQ(&first, &englishStrings());
  EXPECT_EQ(first.localeName(), "en");
  EXPECT_EQ(first.tapConnect(), "Tap to connect");
}

}  // namespace
}  // namespace corvane::l10n
