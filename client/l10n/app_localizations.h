#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/l10n/language_data.h"

namespace corvane::l10n {

enum class TextDirection { leftToRight, rightToLeft };

// The text set of one language: one accessor per catalogue key. Plain texts are
// constants of the program and cost nothing to read; texts with arguments are built
// on each call. Objects are immutable and may be shared freely.
class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;
  AppLocalizations(const AppLocalizations &) = delete;
  AppLocalizations &operator=(const AppLocalizations &) = delete;

  // The bare language code the object was made for; the locale of its number
  // formatting and plural choice.
  std::string_view localeName() const { return data_.code; }

  // Arabic is the only language of the set written right to left.
  TextDirection textDirection() const {
    return localeName() == "ar" ? TextDirection::rightToLeft : TextDirection::leftToRight;
  }

#define CORVANE_L10N_TEXT_ACCESSOR(key) \
  std::string_view key() const {        \
    return data_.texts.key.value;       \
  }
  CORVANE_L10N_TEXT_KEYS(CORVANE_L10N_TEXT_ACCESSOR)
#undef CORVANE_L10N_TEXT_ACCESSOR

#define CORVANE_L10N_FORMAT1(key, a) std::string key(std::string_view a) const;
#define CORVANE_L10N_FORMAT2(key, a, b) \
  std::string key(std::string_view a, std::string_view b) const;
#define CORVANE_L10N_FORMAT3(key, a, b, c) \
  std::string key(std::string_view a, std::string_view b, std::string_view c) const;
  CORVANE_L10N_TEMPLATE_KEYS(CORVANE_L10N_FORMAT1, CORVANE_L10N_FORMAT2, CORVANE_L10N_FORMAT3)
#undef CORVANE_L10N_FORMAT1
#undef CORVANE_L10N_FORMAT2
#undef CORVANE_L10N_FORMAT3

  // "3 protocols", with the count in the language's number format and plural form.
  std::string testProtocolCount(std::int64_t count) const;
  // "Show 3 more protocols", likewise.
  std::string showMoreProtocols(std::int64_t count) const;

 protected:
  explicit AppLocalizations(const LanguageData &data) : data_(data) {}

 private:
  const LanguageData &data_;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn();
};

class AppLocalizationsAr final : public AppLocalizations {
 public:
  AppLocalizationsAr();
};

class AppLocalizationsEs final : public AppLocalizations {
 public:
  AppLocalizationsEs();
};

class AppLocalizationsFr final : public AppLocalizations {
 public:
  AppLocalizationsFr();
};

class AppLocalizationsRu final : public AppLocalizations {
 public:
  AppLocalizationsRu();
};

class AppLocalizationsTr final : public AppLocalizations {
 public:
  AppLocalizationsTr();
};

class AppLocalizationsZh final : public AppLocalizations {
 public:
  AppLocalizationsZh();
};

}  // namespace corvane::l10n
