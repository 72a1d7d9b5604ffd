#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/l10n/app_localizations.h"
#include "client/l10n/locale.h"

namespace corvane::l10n {

// The bare language codes the application declares, English first.
inline constexpr std::array<std::string_view, 7> kSupportedLanguageCodes{"en", "ar", "es", "fr",
                                                                         "ru", "tr", "zh"};

// The supported locales in their declared order, each without script or region.
const std::array<Locale, 7> &supportedLocales();

class UnsupportedLocaleError : public std::invalid_argument {
 public:
  explicit UnsupportedLocaleError(const Locale &locale);
};

// A new text set for the canonical language code of the locale; script and region
// are not carried over. Throws UnsupportedLocaleError for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale &locale);

// The loader the localisation scope asks for the text set of its locale.
class AppLocalizationsDelegate {
 public:
  // Script and region are ignored: en_GB and zh_Hant_TW are supported.
  bool isSupported(const Locale &locale) const;
  // Completes at once, so the first frame after a locale change has its texts.
  std::unique_ptr<AppLocalizations> load(const Locale &locale) const;
  bool shouldReload(const AppLocalizationsDelegate &) const { return false; }
};

// The English text set for views that find no loaded text set; made on first use and
// kept for the rest of the run.
const AppLocalizations &englishStrings();

}  // namespace corvane::l10n
