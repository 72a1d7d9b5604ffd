/*
 * Builds a log entry from a raw map, strict about its texts but lenient about its time.
 */
#include "client/vpn_platform/vpn_log_entry.h"

namespace corvane::platform {

VpnLogEntry VpnLogEntry::fromMap(const domain::VpnMap &map, VpnLogTime now) {
  domain::requireMap(map, "A log event");
  VpnLogEntry entry;
  entry.level = domain::optionalText(map, "level").value_or("info");
  entry.message = domain::optionalText(map, "message").value_or("");
  // Set first, so a missing timestamp and one that lenientInteger cannot read both keep it.
  entry.timestamp = now;
  if (const domain::VpnMap *value = domain::presentValue(map, "timestamp")) {
    if (auto millis = domain::lenientInteger(*value)) {
      entry.timestamp = VpnLogTime(std::chrono::milliseconds(*millis));
    }
  }
  return entry;
}

}  // namespace corvane::platform
