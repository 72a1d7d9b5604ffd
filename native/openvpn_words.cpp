#include "native/openvpn_words.h"

namespace corvane::native {
namespace {

// The program's longest word, its parameter buffer less the terminator.
constexpr std::size_t kLongestWord = 255;

// The program reads the line as a C string, so its terminator counts as a blank.
bool IsBlank(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class State { Between, Plain, Quoted, SingleQuoted };

}  // namespace

bool SplitOpenVpnLine(std::string_view line, std::vector<std::string> &words, std::string &error) {
  words.clear();
  // The program stops at a NUL as at the line's end.
  line = line.substr(0, line.find('\0'));
  State state = State::Between;
  bool escaped = false;
  std::string word;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : '\0';
    if (!escaped && c == '\\' && state != State::SingleQuoted) {
      escaped = true;
      continue;
    }
    char out = 0;
    bool ends = false;
    switch (state) {
      case State::Between:
        if (IsBlank(c)) break;
        // A comment even right after a backslash: the program looks for it first.
        if (c == '#' || c == ';') return true;
        if (!escaped && c == '"') {
          state = State::Quoted;
        } else if (!escaped && c == '\'') {
          state = State::SingleQuoted;
        } else {
          out = c;
          state = State::Plain;
        }
        break;
      case State::Plain:
        if (!escaped && IsBlank(c)) {
          ends = true;
        } else {
          out = c;
        }
        break;
      case State::Quoted:
        if (!escaped && c == '"') {
          ends = true;
        } else {
          out = c;
        }
        break;
      case State::SingleQuoted:
        if (c == '\'') {
          ends = true;
        } else {
          out = c;
        }
        break;
    }
    if (ends) {
      words.push_back(std::move(word));
      word.clear();
      state = State::Between;
    }
    if (escaped && out != 0 && out != '\\' && out != '"' && !IsBlank(out)) {
      error = "a backslash escapes only a blank, a backslash or a double quote";
      return false;
    }
    escaped = false;
    if (out != 0) {
      if (word.size() >= kLongestWord) {
        error = "a word is longer than " + std::to_string(kLongestWord) + " characters";
        return false;
      }
      word += out;
    }
    if (words.size() > kOpenVpnMostWords) {
      error = "the line has more than " + std::to_string(kOpenVpnMostWords) + " words";
      return false;
    }
  }
  switch (state) {
    case State::Between:
      return true;
    case State::Quoted:
      error = "a double quote is not closed";
      return false;
    case State::SingleQuoted:
      error = "a single quote is not closed";
      return false;
    case State::Plain:
      break;
  }
  // Only an escaped terminator leaves a word open.
  error = "the line ends in a backslash";
  return false;
}

}  // namespace corvane::native
