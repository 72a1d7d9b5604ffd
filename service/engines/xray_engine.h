#pragma once

#include <string>

namespace corvane::service {

// The Xray child program and the tunnel adapter it brings up.
class XrayEngine {
 public:
  virtual ~XrayEngine() = default;
  virtual bool Start(const std::string &configuration, std::string &error) = 0;
  virtual void Stop() = 0;
  // Same form as the sing-box status.
  virtual std::string DescribeStatus() = 0;
  // Waits for the adapter of the started child; false with the reason.
  virtual bool WaitForAdapter(std::string &error) = 0;
};

}  // namespace corvane::service
