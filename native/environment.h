#pragma once

#include <map>
#include <optional>
#include <string>

namespace corvane::native {

// Read access to environment variables, injected so tests choose the roots.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::string> Get(const std::string &name) const = 0;
};

// The process environment.
const Environment &ProcessEnvironment();

}  // namespace corvane::native
