#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::native {

// The most words the openvpn program reads on one line; it drops the rest.
inline constexpr std::size_t kOpenVpnMostWords = 16;

// Splits one line of an openvpn configuration file into words exactly as the
// openvpn 2.6 program does: blanks separate words, "..." and '...' quote, a
// closing quote ends the word (so "a""b" is two words), quotes inside a word
// are plain characters, a backslash outside single quotes escapes a blank, a
// backslash or a double quote and nothing else, and '#' or ';' at the start
// of a word ends the line. `line` is the line as the program gets it, with
// its line end. False with the reason when the program would refuse the line.
bool SplitOpenVpnLine(std::string_view line, std::vector<std::string> &words, std::string &error);

}  // namespace corvane::native
