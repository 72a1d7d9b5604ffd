#include "client/app/app_language.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(AppLanguageTest, MembersCarryTheirCodesNamesAndStoredForms) {
  struct Case {
    AppLanguage language;
    const char *stored;
    const char *nativeName;
    const char *text;
  };
  const std::vector<Case> cases = {
      {AppLanguage::system, "system", "", "AppLanguage.system"},
      {AppLanguage::english, "en", "English", "AppLanguage.english"},
      {AppLanguage::russian, "ru", "Русский", "AppLanguage.russian"},
      {AppLanguage::chinese, "zh", "简体中文", "AppLanguage.chinese"},
      {AppLanguage::spanish, "es", "Español", "AppLanguage.spanish"},
      {AppLanguage::arabic, "ar", "العربية", "AppLanguage.arabic"},
      {AppLanguage::turkish, "tr", "Türkçe", "AppLanguage.turkish"},
      {AppLanguage::french, "fr", "Français", "AppLanguage.french"},
  };
  ASSERT_EQ(AppLanguage::members().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AppLanguage::members()[i], c.language) << "declared order";
    EXPECT_EQ(c.language.preferenceValue(), c.stored);
    EXPECT_EQ(c.language.nativeName(), c.nativeName);
    EXPECT_EQ(c.language.toString(), c.text);
    EXPECT_EQ(AppLanguage::fromPreference(std::string_view(c.stored)), c.language);
    if (c.language == AppLanguage::system) {
      EXPECT_EQ(c.language.locale(), std::nullopt);
    } else {
      EXPECT_EQ(c.language.locale(), (AppLocale{c.stored, std::nullopt, std::nullopt}));
    }
  }
}

TEST(AppLanguageTest, UnknownStoredValuesReadAsSystem) {
  for (std::optional<std::string_view> value :
       {std::optional<std::string_view>(), std::optional<std::string_view>("de"),
        std::optional<std::string_view>("ZH"), std::optional<std::string_view>(" zh"),
        std::optional<std::string_view>("zh-CN"), std::optional<std::string_view>("")}) {
    EXPECT_EQ(AppLanguage::fromPreference(value), AppLanguage::system) << value.value_or("<none>");
  }
}

TEST(AppLocaleTest, TagsAreReadWithTheirCasesAndCurrentCodes) {
  struct Case {
    const char *tag;
    AppLocale expected;
  };
  const std::vector<Case> cases = {
      {"en", {"en", std::nullopt, std::nullopt}}, {"zh-Hant-TW", {"zh", "Hant", "TW"}},
      {"ZH_hans_cn", {"zh", "Hans", "CN"}},       {"pt_BR", {"pt", std::nullopt, "BR"}},
      {"es-419", {"es", std::nullopt, "419"}},    {"iw-IL", {"he", std::nullopt, "IL"}},
      {"de-DD", {"de", std::nullopt, "DE"}},      {"en-US-posix", {"en", std::nullopt, "US"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AppLocale::fromTag(c.tag), c.expected) << c.tag;
  }
}

TEST(AppLanguageResolveTest, PicksTheFirstSupportedDeviceLanguageButNeverTraditionalChinese) {
  struct Case {
    const char *what;
    std::optional<std::vector<AppLocale>> device;
    const char *expected;
  };
  const auto tags = [](std::initializer_list<const char *> list) {
    std::vector<AppLocale> locales;
    for (const char *tag : list) locales.push_back(AppLocale::fromTag(tag));
    return std::optional<std::vector<AppLocale>>(locales);
  };
  const std::vector<Case> cases = {
      {"Traditional script skipped, then French", tags({"zh-Hant-TW", "fr-FR"}), "fr"},
      {"Taiwan without a script", tags({"zh-TW"}), "en"},
      {"Hong Kong and Macau without a script", tags({"zh-HK", "zh-MO", "tr-TR"}), "tr"},
      {"mainland Chinese", tags({"zh-CN"}), "zh"},
      {"Simplified script in Taiwan", tags({"zh-Hans-TW"}), "zh"},
      {"unsupported languages first", tags({"de-DE", "pt-BR", "ru-RU", "es-ES"}), "ru"},
      {"deprecated code of an unsupported language", tags({"iw", "ar-EG"}), "ar"},
      {"empty list", tags({}), "en"},
      {"no list at all", std::nullopt, "en"},
      {"nothing supported", tags({"ja-JP", "ko"}), "en"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AppLanguage::resolve(c.device, AppLanguage::supportedLocales()),
              (AppLocale{c.expected, std::nullopt, std::nullopt}))
        << c.what;
  }
}

TEST(AppLanguageResolveTest, AnswersTheSupportedLocaleItselfAndFallsBackToItsEnglish) {
  const std::vector<AppLocale> supported = {{"en", std::nullopt, "GB"}, {"fr", std::nullopt, "CA"}};
  EXPECT_EQ(AppLanguage::resolve(std::vector<AppLocale>{AppLocale::fromTag("fr-FR")}, supported),
            (AppLocale{"fr", std::nullopt, "CA"}));
  EXPECT_EQ(AppLanguage::resolve(std::vector<AppLocale>{AppLocale::fromTag("ja")}, supported),
            (AppLocale{"en", std::nullopt, "GB"}));
  // A device locale built with a deprecated code still finds its language.
  const std::vector<AppLocale> hebrew = {{"he", std::nullopt, std::nullopt}};
  EXPECT_EQ(AppLanguage::resolve(std::vector<AppLocale>{{"iw", std::nullopt, "IL"}}, hebrew),
            hebrew.front());
}

TEST(AppLanguageTest, SupportedLocalesAreTheSevenTranslations) {
  std::vector<std::string> codes;
  for (const AppLocale &locale : AppLanguage::supportedLocales()) {
    codes.push_back(locale.toTag());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "ar", "es", "fr", "ru", "tr", "zh"}));
}

}  // namespace
}  // namespace corvane::app
