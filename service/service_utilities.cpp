/*
 * Quotes command-line arguments and compares switches byte by byte, independent of the locale.
 */
#include "service/service_utilities.h"

namespace corvane::service {

std::string QuoteCommandLineArgument(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append("\"").append(text).append("\"");
  return quoted;
}

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Adding 32 turns 'A' (65) into 'a' (97); bytes outside A to Z must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

}  // namespace corvane::service
