#pragma once

#include <cstdint>
#include <string_view>

#include "client/l10n/l10n_keys.h"

namespace corvane::l10n {

// One text of a language table. Made only at compile time, so an empty text is a
// build error rather than a blank label; having no default value, a key left out
// of a table is one too.
struct Text {
  consteval Text(const char *text) : value(text) {
    if (value.empty()) {
      throw "a catalogue text must not be empty";
    }
  }
  std::string_view value;
};

struct TextTable {
#define CORVANE_L10N_TEXT_MEMBER(key) Text key;
  CORVANE_L10N_TEXT_KEYS(CORVANE_L10N_TEXT_MEMBER)
#undef CORVANE_L10N_TEXT_MEMBER
};

// Templates name their arguments in braces ("Connected via {protocol}").
struct TemplateTable {
#define CORVANE_L10N_TEMPLATE_MEMBER1(key, a) Text key;
#define CORVANE_L10N_TEMPLATE_MEMBER2(key, a, b) Text key;
#define CORVANE_L10N_TEMPLATE_MEMBER3(key, a, b, c) Text key;
  CORVANE_L10N_TEMPLATE_KEYS(CORVANE_L10N_TEMPLATE_MEMBER1, CORVANE_L10N_TEMPLATE_MEMBER2,
                             CORVANE_L10N_TEMPLATE_MEMBER3)
#undef CORVANE_L10N_TEMPLATE_MEMBER1
#undef CORVANE_L10N_TEMPLATE_MEMBER2
#undef CORVANE_L10N_TEMPLATE_MEMBER3
};

// Cardinal plural categories of the CLDR rules.
enum class PluralCategory { zero, one, two, few, many, other };

// The forms of one counted text; an empty form is one the language does not have.
// "{n}" stands for the formatted count; a form may name the number in words instead.
struct PluralForms {
  std::string_view zero = {};
  std::string_view one = {};
  std::string_view two = {};
  std::string_view few = {};
  std::string_view many = {};
  Text other;
};

struct LanguageData {
  std::string_view code;
  // Thousands separator of the language's decimal pattern.
  std::string_view groupSeparator;
  // Category of a whole, non-negative count.
  PluralCategory (*pluralCategory)(std::uint64_t count);
  PluralForms testProtocolCount;
  PluralForms showMoreProtocols;
  TextTable texts;
  TemplateTable templates;
};

}  // namespace corvane::l10n
