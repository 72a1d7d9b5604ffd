#pragma once

#include <string>

namespace corvane::service {

// The sing-box child program.
class SingBoxEngine {
 public:
  virtual ~SingBoxEngine() = default;
  // Stops a child that still runs, writes the configuration and starts anew.
  virtual bool Start(const std::string &configuration, std::string &error) = 0;
  virtual void Stop() = 0;
  // "connected", "disconnected" or "error", the last one followed by a line
  // feed and the detail when one is recorded.
  virtual std::string DescribeStatus() = 0;
};

}  // namespace corvane::service
