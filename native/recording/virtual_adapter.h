#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "native/adapter_table.h"
#include "native/recording/owned_records.h"
#include "native/wintun.h"

namespace corvane::native {

// Tunnel adapters that the stand-in tunnel libraries and engines bring up are
// not real interfaces here: each is a file in this folder, owned by the
// process that made it and gone with it.
std::string VirtualAdapterFolder(const std::string &programData);

// A registered stand-in adapter; destroying it takes it away.
class VirtualAdapter {
 public:
  VirtualAdapter(std::unique_ptr<OwnedRecord> record, AdapterEntry entry)
      : record_(std::move(record)), entry_(std::move(entry)) {}
  VirtualAdapter(const VirtualAdapter &) = delete;
  VirtualAdapter &operator=(const VirtualAdapter &) = delete;
  const AdapterEntry &Entry() const { return entry_; }

 private:
  std::unique_ptr<OwnedRecord> record_;
  AdapterEntry entry_;
};

// Registers an adapter of this process. An index of 0 stays 0 when asked for
// (an adapter not yet numbered); kAssignIndex derives one from the alias.
inline constexpr std::uint32_t kAssignIndex = 0xFFFFFFFF;
std::unique_ptr<VirtualAdapter> CreateVirtualAdapter(const std::string &folder,
                                                     const std::string &alias,
                                                     std::vector<std::string> ipv4Addresses,
                                                     std::uint32_t index, std::error_code &error);

// Adapters of the folder whose owners still run.
std::vector<AdapterEntry> ListVirtualAdapters(const std::string &folder);

}  // namespace corvane::native
