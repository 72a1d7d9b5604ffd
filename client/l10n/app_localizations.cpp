#include "client/l10n/app_localizations.h"

#include <initializer_list>

namespace corvane::l10n {
namespace {

struct Argument {
  std::string_view name;
  std::string_view value;
};

// Replaces each "{name}" of the template by its argument in one pass, so an argument
// that itself contains braces is inserted as it is.
std::string fill(std::string_view pattern, std::initializer_list<Argument> arguments) {
  std::size_t size = pattern.size();
  for (const Argument &argument : arguments) {
    size += argument.value.size();
  }
  std::string result;
  result.reserve(size);
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const Argument *match = nullptr;
    for (const Argument &argument : arguments) {
      if (argument.name == name) {
        match = &argument;
        break;
      }
    }
    result.append(pattern.substr(at, open - at));
    if (match != nullptr) {
      result.append(match->value);
    } else {
      result.append(pattern.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  result.append(pattern.substr(at));
  return result;
}

std::uint64_t magnitude(std::int64_t count) {
  return count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                   : static_cast<std::uint64_t>(count);
}

std::string formatCount(std::int64_t count, std::string_view separator) {
  const std::string digits = std::to_string(magnitude(count));
  std::string result;
  if (count < 0) {
    result.push_back('-');
  }
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      result.append(separator);
    }
    result.push_back(digits[i]);
  }
  return result;
}

std::string_view either(std::string_view form, std::string_view fallback) {
  return form.empty() ? fallback : form;
}

// Exact counts 0, 1 and 2 take their own form where the language has one; otherwise
// the CLDR category decides, and a missing form falls back to "other".
std::string_view chooseForm(const PluralForms &forms, const LanguageData &data,
                            std::int64_t count) {
  const std::string_view other = forms.other.value;
  if (count == 0 && !forms.zero.empty()) {
    return forms.zero;
  }
  if (count == 1 && !forms.one.empty()) {
    return forms.one;
  }
  if (count == 2 && !forms.two.empty()) {
    return forms.two;
  }
  switch (data.pluralCategory(magnitude(count))) {
    case PluralCategory::zero:
      return either(forms.zero, other);
    case PluralCategory::one:
      return either(forms.one, other);
    case PluralCategory::two:
      return either(forms.two, either(forms.few, other));
    case PluralCategory::few:
      return either(forms.few, other);
    case PluralCategory::many:
      return either(forms.many, other);
    case PluralCategory::other:
      break;
  }
  return other;
}

std::string plural(const PluralForms &forms, const LanguageData &data, std::int64_t count) {
  return fill(chooseForm(forms, data, count), {{"n", formatCount(count, data.groupSeparator)}});
}

}  // namespace

#define CORVANE_L10N_FORMAT1(key, a)                            \
  std::string AppLocalizations::key(std::string_view a) const { \
    return fill(data_.templates.key.value, {{#a, a}});          \
  }
#define CORVANE_L10N_FORMAT2(key, a, b)                                             \
  std::string AppLocalizations::key(std::string_view a, std::string_view b) const { \
    return fill(data_.templates.key.value, {{#a, a}, {#b, b}});                     \
  }
#define CORVANE_L10N_FORMAT3(key, a, b, c)                                                      \
  std::string AppLocalizations::key(std::string_view a, std::string_view b, std::string_view c) \
      const {                                                                                   \
    return fill(data_.templates.key.value, {{#a, a}, {#b, b}, {#c, c}});                        \
  }
CORVANE_L10N_TEMPLATE_KEYS(CORVANE_L10N_FORMAT1, CORVANE_L10N_FORMAT2, CORVANE_L10N_FORMAT3)
#undef CORVANE_L10N_FORMAT1
#undef CORVANE_L10N_FORMAT2
#undef CORVANE_L10N_FORMAT3

std::string AppLocalizations::testProtocolCount(std::int64_t count) const {
  return plural(data_.testProtocolCount, data_, count);
}

std::string AppLocalizations::showMoreProtocols(std::int64_t count) const {
  return plural(data_.showMoreProtocols, data_, count);
}

}  // namespace corvane::l10n
