#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "native/environment.h"

namespace corvane::native {

// One row of the machine's adapter table: what the service looks adapters up
// by (alias, index, identifier) and their IPv4 unicast addresses as text.
struct AdapterEntry {
  std::uint64_t luid = 0;
  std::uint32_t index = 0;
  std::string alias;
  std::vector<std::string> ipv4Addresses;
};

class AdapterTable {
 public:
  virtual ~AdapterTable() = default;
  // Every adapter, up or down, in the system's order.
  virtual std::vector<AdapterEntry> ListAdapters() = 0;
};

// The machine's interfaces, then the stand-in adapters under program data,
// then whatever `extra` lists (adapters held inside this process).
std::unique_ptr<AdapterTable> CreateSystemAdapterTable(
    const Environment &environment = ProcessEnvironment(),
    std::function<std::vector<AdapterEntry>()> extra = {});

}  // namespace corvane::native
