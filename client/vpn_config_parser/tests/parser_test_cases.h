#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "client/vpn_config_parser/vpn_config_format_exception.h"

namespace corvane::parser::test_support {

struct TextCase {
  std::string name;
  std::string text;
};

struct RefusalCase {
  std::string name;
  std::string text;
  std::string message;
};

// Failure messages show a case by its name; files bring this in with
// `using test_support::operator<<;` for their own case records.
template <typename Case>
requires requires(const Case &c) {
  std::string(c.name);
}
std::ostream &operator<<(std::ostream &out, const Case &c) {
  return out << c.name;
}

// Names parameterised cases after their `name` field.
inline constexpr auto kCaseName = [](const auto &info) { return info.param.name; };

// The message of the format error `run` throws, or "(accepted)" when it throws none.
inline std::string refusalOf(const std::function<void()> &run) {
  try {
    run();
  } catch (const VpnConfigFormatException &error) {
    return error.what();
  }
  return "(accepted)";
}

}  // namespace corvane::parser::test_support
