#pragma once

#include <map>
#include <string>

#include "native/environment.h"

namespace corvane::native {

// Variables from a map: the environment tests and child processes are given.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> Get(const std::string &name) const override;
  void Set(const std::string &name, const std::string &value) { values_[name] = value; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace corvane::native
