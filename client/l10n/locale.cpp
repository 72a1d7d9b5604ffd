/*
 * Splits a language tag into language, script and region, and maps deprecated codes to current
 * ones. parse checks the pieces and fixes their case before calling the constructor, which stores
 * whatever it is given. Replacement happens on each read through the canonical accessors; toString
 * and the comparison build on these, while the raw accessors still return the stored codes.
 */
#include "client/l10n/locale.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace corvane::l10n {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Deprecated language subtags of the IANA registry that systems still report.
constexpr std::array kLanguageReplacements{
    Replacement{"in", "id"},   Replacement{"iw", "he"},   Replacement{"ji", "yi"},
    Replacement{"jw", "jv"},   Replacement{"mo", "ro"},   Replacement{"adp", "dz"},
    Replacement{"ccq", "rki"}, Replacement{"drh", "khk"}, Replacement{"drw", "prs"},
    Replacement{"jeg", "oyb"}, Replacement{"ktr", "dtp"}, Replacement{"kzj", "dtp"},
    Replacement{"mst", "mry"}, Replacement{"myt", "mry"}, Replacement{"sca", "hle"},
    Replacement{"skk", "oyb"}, Replacement{"tdu", "dtp"}, Replacement{"thx", "oyb"},
    Replacement{"tnf", "prs"}, Replacement{"ybd", "rki"},
};

constexpr std::array kRegionReplacements{
    Replacement{"BU", "MM"}, Replacement{"DD", "DE"}, Replacement{"FX", "FR"},
    Replacement{"TP", "TL"}, Replacement{"YD", "YE"}, Replacement{"ZR", "CD"},
};

// Matches exactly, case included, and passes an unknown code through. The result views either a
// literal of the table or the caller's own characters, so it must not outlive the string behind
// code.
template <std::size_t N>
std::string_view replaced(const std::array<Replacement, N> &table, std::string_view code) {
  for (const auto &[deprecated, current] : table) {
    if (deprecated == code) {
      return current;
    }
  }
  return code;
}

// ASCII only and independent of the C locale: a byte of a UTF-8 letter fails the test on each
// system alike.
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool allOf(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string cased(std::string_view text, bool titleCase, bool upperCase) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool up = upperCase || (titleCase && i == 0);
    result.push_back(up ? upper(text[i]) : lower(text[i]));
  }
  return result;
}

}  // namespace

// Nothing is checked or re-cased here, so Locale("EN") keeps "EN" and differs from Locale("en").
Locale::Locale(std::string languageCode, std::optional<std::string> scriptCode,
               std::optional<std::string> countryCode)
    : languageCode_(std::move(languageCode)),
      scriptCode_(std::move(scriptCode)),
      countryCode_(std::move(countryCode)) {}

std::optional<Locale> Locale::parse(std::string_view tag) {
  // A POSIX name carries its encoding and modifier after the region.
  tag = tag.substr(0, std::min(tag.find('.'), tag.find('@')));
  std::vector<std::string_view> subtags;
  std::size_t at = 0;
  // Running once more when at equals the size gives even an empty tag one empty subtag, which
  // keeps front() below valid. "zh-Hant-TW" is cut at 2 and 7 into three subtags.
  while (at <= tag.size()) {
    const std::size_t end = std::min(tag.find_first_of("-_", at), tag.size());
    subtags.push_back(tag.substr(at, end - at));
    at = end + 1;
  }
  const std::string_view language = subtags.front();
  if (language.size() < 2 || language.size() > 8 || !allOf(language, isAlpha)) {
    return std::nullopt;
  }
  std::optional<std::string> script;
  std::optional<std::string> region;
  std::size_t next = 1;
  // next moves on only if a script was found, so the region is looked for at index 1 in "en-GB"
  // and at index 2 in "zh-Hant-TW".
  if (next < subtags.size() && subtags[next].size() == 4 && allOf(subtags[next], isAlpha)) {
    script = cased(subtags[next++], true, false);
  }
  if (next < subtags.size()) {
    // Just this one subtag can be the region. In "de-1996" it is neither two letters nor three
    // digits, so the locale has no region.
    const std::string_view candidate = subtags[next];
    if ((candidate.size() == 2 && allOf(candidate, isAlpha)) ||
        (candidate.size() == 3 && allOf(candidate, isDigit))) {
      region = cased(candidate, false, true);
    }
  }
  return Locale(cased(language, false, false), std::move(script), std::move(region));
}

std::string_view Locale::canonicalLanguageCode() const {
  return replaced(kLanguageReplacements, languageCode_);
}

std::optional<std::string_view> Locale::canonicalCountryCode() const {
  if (!countryCode_) {
    return std::nullopt;
  }
  return replaced(kRegionReplacements, *countryCode_);
}

std::string Locale::toString() const {
  std::string text(canonicalLanguageCode());
  if (scriptCode_) {
    text.append("_").append(*scriptCode_);
  }
  if (const auto region = canonicalCountryCode()) {
    text.append("_").append(*region);
  }
  return text;
}

// Locale("iw") equals Locale("he"), but a script or region present on one side alone makes two
// locales differ.
bool Locale::operator==(const Locale &other) const {
  return canonicalLanguageCode() == other.canonicalLanguageCode() &&
         scriptCode_ == other.scriptCode_ && canonicalCountryCode() == other.canonicalCountryCode();
}

}  // namespace corvane::l10n
