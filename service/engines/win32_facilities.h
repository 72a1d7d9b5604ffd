#pragma once

#include <functional>
#include <vector>

#include "native/adapter_table.h"

namespace corvane::service {

// Adapters the service lists after the machine's own: none for the product. A test program
// of the service that stands in for adapters the system cannot bring up (Wine runs no
// Wintun) chooses them before the service starts.
void UseStandInAdapters(std::function<std::vector<native::AdapterEntry>()> adapters);

}  // namespace corvane::service
