/*
 * Checks the texts of each language against rules that hold across languages. The key lists expand
 * through macros into tables of plain texts and of formatted samples, so a key added to a list is
 * tested without a change here. Formatted samples carry markers in place of arguments, which lets
 * the tests count them and compare their positions. The remaining tests pin down single texts
 * whose spacing, suffix or line break matters to the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/l10n/app_localizations.h"
#include "client/l10n/tests/all_languages.h"

namespace corvane::l10n {
namespace {

using testing::Language;

// Pairs a key's name, used in failure messages and the exception sets, with the accessor to call
// on whichever language object is under test.
struct PlainText {
  std::string_view key;
  std::string_view (AppLocalizations::*text)() const;
};

std::vector<PlainText> plainTexts() {
  return {
#define CORVANE_TEST_TEXT(key) {#key, &AppLocalizations::key},
      CORVANE_L10N_TEXT_KEYS(CORVANE_TEST_TEXT)
#undef CORVANE_TEST_TEXT
  };
}

// A formatted text made with distinctive markers in place of its arguments.
struct Formatted {
  std::string key;
  // In parameter order, so the position found for markers[0] is that of the first argument.
  std::vector<std::string> markers;
  std::string text;
};

// An argument named protocol becomes "<<protocol>>", which differs per argument name and is
// unlikely to occur in a real text.
std::string marker(std::string_view name) {
  return "<<" + std::string(name) + ">>";
}

// The macro's parameter names serve twice: as the markers passed in and as the list of markers to
// look for afterwards.
std::vector<Formatted> formatAll(const AppLocalizations &l10n) {
  return {
#define CORVANE_TEST_FORMAT1(key, a) {#key, {marker(#a)}, l10n.key(marker(#a))},
#define CORVANE_TEST_FORMAT2(key, a, b) \
  {#key, {marker(#a), marker(#b)}, l10n.key(marker(#a), marker(#b))},
#define CORVANE_TEST_FORMAT3(key, a, b, c) \
  {#key, {marker(#a), marker(#b), marker(#c)}, l10n.key(marker(#a), marker(#b), marker(#c))},
      CORVANE_L10N_TEMPLATE_KEYS(CORVANE_TEST_FORMAT1, CORVANE_TEST_FORMAT2, CORVANE_TEST_FORMAT3)
#undef CORVANE_TEST_FORMAT1
#undef CORVANE_TEST_FORMAT2
#undef CORVANE_TEST_FORMAT3
  };
}

// Counts without overlap, since each search resumes behind the last match: "aa" occurs twice in
// "aaaa". part must not be empty, or the search would never advance.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Texts a language may share with English: names, units and technical terms.
const std::set<std::string_view> &keysThatMayMatchEnglish(std::string_view code) {
  // Static because the function returns references to these sets.
  static const std::set<std::string_view> none;
  static const std::set<std::string_view> es{"auto_", "killSwitch", "legal", "ping",
                                             "severityNormal"};
  static const std::set<std::string_view> fr{"articlesUi", "auto_", "description", "session"};
  static const std::set<std::string_view> tr{"normalDns", "ping"};
  if (code == "es") return es;
  if (code == "fr") return fr;
  if (code == "tr") return tr;
  return none;
}

class EveryLanguage : public ::testing::TestWithParam<Language> {};

TEST_P(EveryLanguage, AnswersEveryPlainKeyWithItsOwnText) {
  const auto l10n = GetParam().make();
  const AppLocalizationsEn english;
  EXPECT_EQ(l10n->localeName(), GetParam().code);
  const auto &mayMatch = keysThatMayMatchEnglish(GetParam().code);
  for (const PlainText &entry : plainTexts()) {
    // unique_ptr offers no ->* operator, hence the get().
    const std::string_view text = (l10n.get()->*entry.text)();
    EXPECT_FALSE(text.empty()) << entry.key;
    // A plain text takes no arguments, so a brace would be a placeholder shown to the user as it
    // stands.
    EXPECT_EQ(text.find('{'), std::string_view::npos) << entry.key;
    // English is left out because it would be compared with itself.
    if (GetParam().code != "en" && !mayMatch.contains(entry.key)) {
      EXPECT_NE(text, (english.*entry.text)()) << entry.key << " is left in English";
    }
  }
}

TEST_P(EveryLanguage, IsWrittenRightToLeftOnlyInArabic) {
  const auto l10n = GetParam().make();
  // Comparing two truth values tests both directions: Arabic must be right to left and no other
  // language may be.
  EXPECT_EQ(l10n->textDirection() == TextDirection::rightToLeft, GetParam().code == "ar");
}

// Lines built from a plain piece followed by a link ("Select a different " + "VPN
// location") rely on the piece carrying its own space; Chinese joins them without.
TEST_P(EveryLanguage, SentencePiecesCarryTheirOwnSpaces) {
  const auto l10n = GetParam().make();
  const bool chinese = GetParam().code == "zh";
  const std::vector<PlainText> pieces = {
      {"selectADifferent", &AppLocalizations::selectADifferent},
      {"ifItStillFails", &AppLocalizations::ifItStillFails},
      {"iAgreeToThe", &AppLocalizations::iAgreeToThe},
      {"alreadyHaveAnAccount", &AppLocalizations::alreadyHaveAnAccount},
      {"donTHaveAnAccount", &AppLocalizations::donTHaveAnAccount},
  };
  for (const PlainText &piece : pieces) {
    const std::string_view text = (l10n.get()->*piece.text)();
    // Also fails for a Chinese piece that does end in a space.
    EXPECT_EQ(text.ends_with(' '), !chinese) << piece.key << ": \"" << text << "\"";
  }
  const std::string_view joiner = l10n->and_();
  EXPECT_EQ(joiner.starts_with(' '), !chinese) << joiner;
  // The Arabic "and" is written joined to the word after it.
  EXPECT_EQ(joiner.ends_with(' '), !chinese && GetParam().code != "ar") << joiner;
}

TEST_P(EveryLanguage, PlacesEveryArgumentOnce) {
  const auto l10n = GetParam().make();
  for (const Formatted &entry : formatAll(*l10n)) {
    // This text takes an argument but does not show it, so its marker must occur zero times rather
    // than once.
    const bool ignoresItsArgument = entry.key == "mvpTestTargetResultsMeasureThe";
    for (const std::string &mark : entry.markers) {
      EXPECT_EQ(occurrences(entry.text, mark), ignoresItsArgument ? 0u : 1u)
          << entry.key << ": " << entry.text;
    }
    EXPECT_EQ(entry.text.find('{'), std::string::npos) << entry.key << ": " << entry.text;
    // The length is in bytes and includes the markers: a text with two arguments must be longer
    // than 16.
    EXPECT_GT(entry.text.size(), ignoresItsArgument ? 0u : entry.markers.size() * 8) << entry.key;
  }
}

TEST_P(EveryLanguage, KeepsTheEnglishArgumentOrderWhereItMust) {
  const auto l10n = GetParam().make();
  const bool turkish = GetParam().code == "tr";
  for (const Formatted &entry : formatAll(*l10n)) {
    std::vector<std::size_t> positions;
    for (const std::string &mark : entry.markers) {
      // A missing marker gives npos, the largest value, and so sorts last; that each marker is
      // present is established by PlacesEveryArgumentOnce.
      positions.push_back(entry.text.find(mark));
    }
    // Both keys need at least two arguments, because positions[1] is read below.
    if (entry.key == "protocolTestProgress" || entry.key == "protocolTestTotals") {
      // Turkish names the total first: "out of 5 protocols, 2 tested".
      const bool totalFirst = positions[1] < positions[0];
      EXPECT_EQ(totalFirst, turkish) << entry.key << ": " << entry.text;
      // A third argument follows both counts in each language, whichever count comes first.
      if (entry.markers.size() == 3) {
        EXPECT_LT(std::max(positions[0], positions[1]), positions[2]) << entry.text;
      }
    } else if (entry.key != "mvpTestTargetResultsMeasureThe") {
      EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()))
          << entry.key << ": " << entry.text;
    }
  }
}

TEST_P(EveryLanguage, AppendsTheAttemptSuffixAtTheVeryEnd) {
  const auto l10n = GetParam().make();
  // The suffix brings its own leading space, so the template must add none; with an empty suffix
  // the text would otherwise end in a stray space.
  EXPECT_TRUE(l10n->verifyingInternet(" (2)").ends_with(" (2)"));
  EXPECT_TRUE(l10n->verifyingInternetVia("WireGuard", " (2)").ends_with(" (2)"));
  EXPECT_FALSE(l10n->verifyingInternet("").ends_with(" "));
}

TEST_P(EveryLanguage, PutsTheHelpErrorOnItsOwnLine) {
  const auto l10n = GetParam().make();
  const std::string text = l10n->couldNotLoadHelpArticlesRight("timeout");
  EXPECT_TRUE(text.ends_with("\ntimeout")) << text;
  // "timeout" holds no line break itself, so the one counted comes from the template.
  EXPECT_EQ(occurrences(text, "\n"), 1u) << text;
}

TEST_P(EveryLanguage, NamesTheSpeedTestEndpointWhateverItIsGiven) {
  const auto l10n = GetParam().make();
  EXPECT_EQ(l10n->mvpTestTargetResultsMeasureThe("Somewhere"),
            l10n->mvpTestTargetResultsMeasureThe(""));
  EXPECT_NE(l10n->mvpTestTargetResultsMeasureThe("").find("Cloudflare Edge"), std::string::npos);
}

TEST_P(EveryLanguage, InsertsArgumentsUnchanged) {
  const auto l10n = GetParam().make();
  // Braces, spaces and a placeholder-looking argument stay as they are.
  EXPECT_NE(l10n->useProtocol("  {protocol} ").find("  {protocol} "), std::string::npos);
  // A formatter that searched its own output again could take this argument for a placeholder and
  // overwrite it with "x".
  EXPECT_NE(l10n->protocolSwitchFailed("{detail}", "x").find("{detail}"), std::string::npos);
}

// Runs each test above once per language, with names ending in the code, such as
// "PlacesEveryArgumentOnce/ar".
INSTANTIATE_TEST_SUITE_P(Languages, EveryLanguage, ::testing::ValuesIn(testing::allLanguages()),
                         testing::languageName);

}  // namespace
}  // namespace corvane::l10n
