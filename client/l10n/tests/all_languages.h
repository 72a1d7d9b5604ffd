/*
 * Supplies the parameters for tests that run once per language: a code paired with a factory, so
 * each test builds its own object, plus the helpers that label a run by that code.
 */
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/l10n/app_localizations.h"

namespace corvane::l10n::testing {

struct Language {
  std::string code;
  std::function<std::unique_ptr<AppLocalizations>()> make;
};

inline std::vector<Language> allLanguages() {
  return {
      {"en", [] { return std::make_unique<AppLocalizationsEn>(); }},
      {"ar", [] { return std::make_unique<AppLocalizationsAr>(); }},
      {"es", [] { return std::make_unique<AppLocalizationsEs>(); }},
      {"fr", [] { return std::make_unique<AppLocalizationsFr>(); }},
      {"ru", [] { return std::make_unique<AppLocalizationsRu>(); }},
      {"tr", [] { return std::make_unique<AppLocalizationsTr>(); }},
      {"zh", [] { return std::make_unique<AppLocalizationsZh>(); }},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the code in place of the object's
// raw bytes.
inline void PrintTo(const Language &language, std::ostream *out) {
  *out << language.code;
}

// Becomes the last part of the test name, so codes must be unique and free of characters such as
// "-".
inline std::string languageName(const ::testing::TestParamInfo<Language> &info) {
  return info.param.code;
}

}  // namespace corvane::l10n::testing
