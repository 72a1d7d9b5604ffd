#pragma once

#include <optional>

namespace corvane::native {

// Start time of a live process in clock ticks since boot; nullopt when no such
// process runs. With the process id it names one process even after the id is
// reused.
std::optional<unsigned long long> ProcessStartTicks(long pid);

// True when the process with this id and start time still runs.
bool ProcessIsAlive(long pid, unsigned long long startTicks);

}  // namespace corvane::native
