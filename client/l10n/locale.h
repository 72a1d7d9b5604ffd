#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::l10n {

// A language with an optional script and region, as the interface chooses its texts
// by. Subtags are kept as given; the canonical codes replace deprecated subtags by
// their current ones ("iw" is "he", region "DD" is "DE").
class Locale {
 public:
  explicit Locale(std::string languageCode, std::optional<std::string> scriptCode = std::nullopt,
                  std::optional<std::string> countryCode = std::nullopt);

  // Reads a language tag as systems report it ("zh-Hant-TW", "en_GB", "de_DE.UTF-8"),
  // normalising the case of its subtags; variants and extensions are ignored. None
  // when the tag does not start with a language subtag.
  static std::optional<Locale> parse(std::string_view tag);

  const std::string &rawLanguageCode() const { return languageCode_; }
  const std::optional<std::string> &scriptCode() const { return scriptCode_; }
  const std::optional<std::string> &rawCountryCode() const { return countryCode_; }

  std::string_view canonicalLanguageCode() const;
  std::optional<std::string_view> canonicalCountryCode() const;

  // The canonical language code, then script and region where present, joined by
  // underscores: "zh_Hant_TW".
  std::string toString() const;

  bool operator==(const Locale &other) const;

 private:
  std::string languageCode_;
  std::optional<std::string> scriptCode_;
  std::optional<std::string> countryCode_;
};

}  // namespace corvane::l10n
