#pragma once

#include <chrono>
#include <string>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

// Millisecond precision keeps every 64-bit epoch-milliseconds value in range.
using VpnLogTime = std::chrono::sys_time<std::chrono::milliseconds>;

// One log line, from the native side or written by the app itself.
struct VpnLogEntry {
  std::string level = "info";  // "debug", "info", "warn" or "error"
  std::string message;
  VpnLogTime timestamp{};

  // "level" and "message" must be text when present (else domain::VpnTypeError);
  // a missing or unreadable "timestamp" gives `now`.
  static VpnLogEntry fromMap(const domain::VpnMap &map, VpnLogTime now);

  bool operator==(const VpnLogEntry &other) const = default;
};

}  // namespace corvane::platform
