/*
 * Maps a locale to the text set of its language by comparing canonical language codes, and throws
 * when no set matches. The delegate answers isSupported from kSupportedLanguageCodes, while load
 * runs through the comparisons in lookupAppLocalizations, so a new language has to be added to
 * both as well as to supportedLocales. englishStrings uses the same lookup but keeps one shared
 * object instead of handing ownership to the caller.
 */
#include "client/l10n/app_localizations_delegate.h"

#include <algorithm>

namespace corvane::l10n {

const std::array<Locale, 7> &supportedLocales() {
  static const std::array<Locale, 7> locales{
      Locale("en"), Locale("ar"), Locale("es"), Locale("fr"),
      Locale("ru"), Locale("tr"), Locale("zh"),
  };
  return locales;
}

UnsupportedLocaleError::UnsupportedLocaleError(const Locale &locale)
    : std::invalid_argument(
          "AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
          "\". This is likely an issue with the tool that generates the text sets. Please "
          "report it with a reproducible sample app and the generator configuration that was "
          "used.") {}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale &locale) {
  const std::string_view code = locale.canonicalLanguageCode();
  if (code == "ar") return std::make_unique<AppLocalizationsAr>();
  if (code == "en") return std::make_unique<AppLocalizationsEn>();
  if (code == "es") return std::make_unique<AppLocalizationsEs>();
  if (code == "fr") return std::make_unique<AppLocalizationsFr>();
  if (code == "ru") return std::make_unique<AppLocalizationsRu>();
  if (code == "tr") return std::make_unique<AppLocalizationsTr>();
  if (code == "zh") return std::make_unique<AppLocalizationsZh>();
  // A code listed in kSupportedLanguageCodes but absent from the comparisons above would pass
  // isSupported and still end here.
  throw UnsupportedLocaleError(locale);
}

bool AppLocalizationsDelegate::isSupported(const Locale &locale) const {
  const std::string_view code = locale.canonicalLanguageCode();
  return std::find(kSupportedLanguageCodes.begin(), kSupportedLanguageCodes.end(), code) !=
         kSupportedLanguageCodes.end();
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const Locale &locale) const {
  return lookupAppLocalizations(locale);
}

const AppLocalizations &englishStrings() {
  // Initialised once even if several threads call together. The static pointer keeps ownership, so
  // callers must not delete the object behind the returned reference.
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(Locale("en"));
  return *english;
}

}  // namespace corvane::l10n
