/*
 * Cuts a configuration text into the trimmed lines that carry content and folds names to lower
 * case for comparison.
 */
#include "client/vpn_config_parser/config_lines.h"

#include <string>

#include "client/vpn_domain/whitespace.h"

namespace corvane::parser {

std::vector<std::string_view> meaningfulLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t end = text.find('\n');
    // Trimming also drops the CR of a CR LF line end.
    std::string_view line = domain::trimWhitespace(text.substr(0, end));
    if (!line.empty() && line.front() != '#' && line.front() != ';') lines.push_back(line);
    // Checked after the line is stored, so text behind the last LF counts too: "a\nb" gives both
    // lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    // Other bytes, including those of UTF-8 sequences, stay unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace corvane::parser
