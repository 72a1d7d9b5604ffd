#pragma once

#include <stdexcept>
#include <string>

namespace corvane::api {

// A control-plane step that cannot go on; the message is also its text form.
class ControlPlaneException : public std::runtime_error {
 public:
  explicit ControlPlaneException(const std::string &message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace corvane::api
