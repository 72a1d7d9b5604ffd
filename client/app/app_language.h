#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A locale as the interface sees it: a language code with an optional script and region.
struct AppLocale {
  std::string languageCode;
  std::optional<std::string> scriptCode;
  std::optional<std::string> countryCode;

  // Reads a tag such as "zh-Hant-TW", "pt_BR" or "en"; codes are brought to their usual
  // letter case and deprecated codes ("iw", "DD") to their current ones.
  static AppLocale fromTag(std::string_view tag);
  // "zh-Hant-TW".
  std::string toTag() const;

  bool operator==(const AppLocale &other) const = default;
};

std::ostream &operator<<(std::ostream &out, const AppLocale &locale);

// The display language the user picked; `system` follows the device's languages.
class AppLanguage {
 public:
  // Order is significant: reading a stored value walks the members in this order.
  enum Member { system, english, russian, chinese, spanish, arabic, turkish, french };

  constexpr AppLanguage(Member member) : member_(member) {}  // NOLINT: used like an enum
  constexpr Member member() const { return member_; }
  constexpr bool operator==(const AppLanguage &other) const = default;

  static const std::array<AppLanguage, 8> &members();

  // The language code alone; none for `system`.
  std::optional<AppLocale> locale() const;
  // The language's name in itself ("Русский"); empty for `system`.
  std::string_view nativeName() const;
  // The stored form: "system", else the language code ("zh").
  std::string_view preferenceValue() const;
  // "AppLanguage.<member>".
  std::string toString() const;

  // The first member whose stored form equals the value; `system` for anything else.
  static AppLanguage fromPreference(std::optional<std::string_view> value);

  // The locales the interface is translated into: en, ar, es, fr, ru, tr, zh.
  static const std::vector<AppLocale> &supportedLocales();

  // The interface locale for the device's locales, used while the language is `system`: the
  // first device locale whose language is supported wins, except Traditional Chinese, which
  // the interface does not offer; English when none matches.
  static AppLocale resolve(const std::optional<std::vector<AppLocale>> &deviceLocales,
                           const std::vector<AppLocale> &supportedLocales);

 private:
  Member member_;
};

std::ostream &operator<<(std::ostream &out, AppLanguage language);

}  // namespace corvane::app
