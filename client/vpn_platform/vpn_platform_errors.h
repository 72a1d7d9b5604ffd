#pragma once

#include <stdexcept>
#include <string>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

// The native side answered with an error reply; code, message and details are
// the plugin's own, unchanged.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::string message, domain::VpnMap details = nullptr);

  const std::string &code() const { return code_; }
  const std::string &message() const { return message_; }
  // Null when the reply carried none.
  const domain::VpnMap &details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  domain::VpnMap details_;
};

// No native handler answered the method (the not-implemented answer).
class MissingPluginException : public std::runtime_error {
 public:
  explicit MissingPluginException(std::string method);

  const std::string &method() const { return method_; }

 private:
  std::string method_;
};

// An operation this platform cannot perform; carries only its message.
class UnsupportedOperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::platform
