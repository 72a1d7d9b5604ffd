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

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string &name) const override;
};

class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> Get(const std::string &name) const override;
  void Set(const std::string &name, const std::string &value) { values_[name] = value; }

 private:
  std::map<std::string, std::string> values_;
};

// The process environment.
const Environment &ProcessEnvironment();

}  // namespace corvane::native
