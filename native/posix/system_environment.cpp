/*
 * Reads variables of the current process, keeping one that is unset (nullopt) apart from one set
 * to empty text.
 */
#include "native/posix/system_environment.h"

#include <cstdlib>

namespace corvane::native {

std::optional<std::string> SystemEnvironment::Get(const std::string &name) const {
  const char *value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const Environment &ProcessEnvironment() {
  static const SystemEnvironment environment;
  return environment;
}

}  // namespace corvane::native
