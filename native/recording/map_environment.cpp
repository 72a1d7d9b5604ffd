/*
 * Looks up the exact name, keeping an empty value distinct from a missing variable.
 */
#include "native/recording/map_environment.h"

namespace corvane::native {

std::optional<std::string> MapEnvironment::Get(const std::string &name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane::native
