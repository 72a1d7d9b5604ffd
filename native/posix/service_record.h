#pragma once

#include <optional>
#include <string>

#include "native/service_control.h"

namespace corvane::native::detail {

// A status as stored, with the identity of the process that reported it.
struct StoredStatus {
  ServiceStatus status;
  unsigned long long processStartTime = 0;
};

// Start time of a live process (from /proc), nullopt when it is gone.
std::optional<unsigned long long> ProcessStartTime(std::uint32_t pid);

bool WriteServiceStatus(const std::string &folder, const StoredStatus &stored);
std::optional<StoredStatus> ReadServiceStatus(const std::string &folder);

// The stored status, turned to stopped when the reporting process has ended.
ServiceStatus LiveServiceStatus(const std::string &folder);

}  // namespace corvane::native::detail
