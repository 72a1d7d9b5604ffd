/*
 * Looks a variable up in the process environment or in a map the object holds, with nullopt for an
 * unset name.
 */
#include "native/environment.h"

#include <cstdlib>

namespace corvane::native {

std::optional<std::string> SystemEnvironment::Get(const std::string &name) const {
  const char *value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // A variable that is set but empty still counts as set.
  return std::string(value);
}

std::optional<std::string> MapEnvironment::Get(const std::string &name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

const Environment &ProcessEnvironment() {
  static const SystemEnvironment environment;
  return environment;
}

}  // namespace corvane::native
