#pragma once

#include "native/environment.h"

namespace corvane::native {

// The variables of this process.
class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string &name) const override;
};

}  // namespace corvane::native
