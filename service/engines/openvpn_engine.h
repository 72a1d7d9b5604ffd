#pragma once

#include <string>

namespace corvane::service {

// The OpenVPN session inside the service process.
class OpenVpnEngine {
 public:
  virtual ~OpenVpnEngine() = default;
  // Replaces any earlier session (and stops the WireGuard tunnel) with one for
  // the profile; true once the session is connecting.
  virtual bool Start(const std::string &profile, std::string &error) = 0;
  virtual void Stop() = 0;
  // "disconnected", "connecting", "connected", "reconnecting" or "error", the
  // last one followed by a line feed and the message when one is recorded.
  virtual std::string DescribeStatus() = 0;
  virtual bool IsSessionRunning() = 0;
  // Asks a running session to reconnect at once.
  virtual void ReconnectSession() = 0;
};

}  // namespace corvane::service
