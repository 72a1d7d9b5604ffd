/*
 * Turns locale tags and stored preference text into the languages the interface can show. Tags are
 * split and normalised into an AppLocale, a fixed table gives each AppLanguage its code and names,
 * and resolve() matches the device's locales to the supported ones by language code alone. There
 * is no mutable state: the tables are constants and the supported list is built once, on first
 * use.
 */
#include "client/app/app_language.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace corvane::app {
namespace {

struct MemberInfo {
  const char *name;
  const char *code;  // empty for system
  const char *nativeName;
};

// Rows are found by the enum value, so they must stay in the order of AppLanguage::Member: chinese
// has the value 3 and reads the "zh" row.
constexpr std::array<MemberInfo, 8> kMembers = {{
    {"system", "", ""},
    {"english", "en", "English"},
    {"russian", "ru", "Русский"},
    {"chinese", "zh", "简体中文"},
    {"spanish", "es", "Español"},
    {"arabic", "ar", "العربية"},
    {"turkish", "tr", "Türkçe"},
    {"french", "fr", "Français"},
}};

const MemberInfo &info(AppLanguage language) {
  return kMembers[static_cast<std::size_t>(language.member())];
}

// Codes replaced by their current form, as the device's locale list reports them.
constexpr std::pair<std::string_view, std::string_view> kLanguageAliases[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};
constexpr std::pair<std::string_view, std::string_view> kCountryAliases[] = {
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
};

// Matching is case-sensitive, so the caller fixes the letter case first. A code without an alias
// comes back unchanged, and a replacement is not looked up again.
template <std::size_t N>
std::string canonical(std::string code,
                      const std::pair<std::string_view, std::string_view> (&aliases)[N]) {
  for (const auto &[from, to] : aliases) {
    if (code == from) return std::string(to);
  }
  return code;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The character passes through unsigned char because std::tolower is undefined for negative
  // values, which bytes of non-ASCII text can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// True for empty text, so callers check the length as well.
bool allOf(std::string_view text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](unsigned char c) { return test(c) != 0; });
}

// An explicit script outranks the country: "zh-Hans-TW" is not traditional, while "zh-TW" without
// a script is. Expects codes in the letter case fromTag() gives them.
bool isTraditionalChinese(const AppLocale &locale) {
  if (locale.languageCode != "zh") return false;
  if (locale.scriptCode) return *locale.scriptCode == "Hant";
  const std::string country = locale.countryCode.value_or("");
  return country == "TW" || country == "HK" || country == "MO";
}

}  // namespace

AppLocale AppLocale::fromTag(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= lets an empty tag still produce one empty part, which keeps parts.front() valid. For
  // "pt_BR" the parts are "pt" (0 to 2) and "BR" (3 to 5), then start becomes 6 and the loop ends.
  while (start <= tag.size()) {
    std::size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    parts.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  AppLocale locale;
  locale.languageCode = canonical(lower(parts.front()), kLanguageAliases);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // A script counts only before a country and only once. "zh-hant-tw" gives "Hant" and "TW";
    // "es-419" has no script and takes the three digits as its country.
    if (!locale.scriptCode && !locale.countryCode && part.size() == 4 &&
        allOf(part, std::isalpha)) {
      std::string script = lower(part);
      script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(script[0])));
      locale.scriptCode = std::move(script);
    } else if (!locale.countryCode && ((part.size() == 2 && allOf(part, std::isalpha)) ||
                                       (part.size() == 3 && allOf(part, std::isdigit)))) {
      locale.countryCode = canonical(upper(part), kCountryAliases);
    } else {
      // Variants and extensions play no part in choosing the interface language.
      break;
    }
  }
  return locale;
}

std::string AppLocale::toTag() const {
  std::string tag = languageCode;
  if (scriptCode) tag += "-" + *scriptCode;
  if (countryCode) tag += "-" + *countryCode;
  return tag;
}

std::ostream &operator<<(std::ostream &out, const AppLocale &locale) {
  return out << locale.toTag();
}

const std::array<AppLanguage, 8> &AppLanguage::members() {
  static constexpr std::array<AppLanguage, 8> kAll = {
      system, english, russian, chinese, spanish, arabic, turkish, french,
  };
  return kAll;
}

std::optional<AppLocale> AppLanguage::locale() const {
  const std::string_view code = info(*this).code;
  if (code.empty()) return std::nullopt;
  return AppLocale{std::string(code), std::nullopt, std::nullopt};
}

std::string_view AppLanguage::nativeName() const {
  return info(*this).nativeName;
}

std::string_view AppLanguage::preferenceValue() const {
  const std::string_view code = info(*this).code;
  return code.empty() ? std::string_view("system") : code;
}

std::string AppLanguage::toString() const {
  return std::string("AppLanguage.") + info(*this).name;
}

AppLanguage AppLanguage::fromPreference(std::optional<std::string_view> value) {
  if (value) {
    // The comparison is exact, so "EN" or "zh-Hant" ends up as system, just like a missing value.
    for (AppLanguage language : members()) {
      if (language.preferenceValue() == *value) return language;
    }
  }
  return system;
}

const std::vector<AppLocale> &AppLanguage::supportedLocales() {
  static const std::vector<AppLocale> kSupported = [] {
    std::vector<AppLocale> locales;
    for (const char *code : {"en", "ar", "es", "fr", "ru", "tr", "zh"}) {
      locales.push_back(AppLocale{code, std::nullopt, std::nullopt});
    }
    return locales;
  }();
  return kSupported;
}

AppLocale AppLanguage::resolve(const std::optional<std::vector<AppLocale>> &deviceLocales,
                               const std::vector<AppLocale> &supportedLocales) {
  if (deviceLocales) {
    for (const AppLocale &device : *deviceLocales) {
      // Codes are compared in their current form, whatever form the caller built them in.
      const AppLocale canonicalDevice = AppLocale::fromTag(device.toTag());
      // Skips this entry only: a device listing "zh-TW" and then "fr" gets French.
      if (isTraditionalChinese(canonicalDevice)) continue;
      // The device's order decides, not the supported list's: "fr-CA" before "en" picks "fr" even
      // though "en" is listed first. The supported entry is returned, so the device's script and
      // country are dropped.
      for (const AppLocale &supported : supportedLocales) {
        if (AppLocale::fromTag(supported.languageCode).languageCode ==
            canonicalDevice.languageCode) {
          return supported;
        }
      }
    }
  }
  // Reached when the device list is absent, empty or without a match. The last return gives "en"
  // even if the supported list lacks it.
  for (const AppLocale &supported : supportedLocales) {
    if (supported.languageCode == "en") return supported;
  }
  return AppLocale{"en", std::nullopt, std::nullopt};
}

std::ostream &operator<<(std::ostream &out, AppLanguage language) {
  return out << language.toString();
}

}  // namespace corvane::app
