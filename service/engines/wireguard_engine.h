#pragma once

#include <string>

namespace corvane::service {

// The WireGuard tunnel, run by its own per-tunnel service.
class WireGuardEngine {
 public:
  virtual ~WireGuardEngine() = default;
  // Writes the configuration and brings the per-tunnel service up.
  virtual bool Start(const std::string &configuration, std::string &error) = 0;
  // Stops the per-tunnel service; true when it is not running afterwards.
  virtual bool Stop(std::string &error) = 0;
};

}  // namespace corvane::service
