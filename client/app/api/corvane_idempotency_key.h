#pragma once

#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"

#include <memory>
#include <string>

namespace corvane::api {

// scope-<epoch milliseconds>-<16 hex digits>: makes a non-GET request safe to repeat, and so
// allowed to move on to the next base address.
struct CorvaneIdempotencyKey {
  static std::string create(const std::string &scope,
                            const CorvaneClock &clock = *CorvaneClock::system(),
                            CorvaneRandomSource &random = *CorvaneRandomSource::system());
  // [A-Za-z0-9._-] runs kept, everything else one '-', ends trimmed; "corvane" when empty.
  static std::string cleanScope(const std::string &scope);
};

}  // namespace corvane::api
