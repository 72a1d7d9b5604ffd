#pragma once

#include <chrono>
#include <string>

namespace corvane::storage {

// Times kept as text, in stores and on the wire: UTC, ISO-8601, milliseconds, trailing "Z"
// ("2024-05-01T10:20:30.500Z").
std::string formatUtcIso8601(std::chrono::system_clock::time_point time);

}  // namespace corvane::storage
