#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/adapter_table.h"
#include "native/error_text.h"

namespace corvane::native {

inline constexpr std::uint32_t kDnsInterfaceSettingsVersion1 = 1;
inline constexpr std::uint64_t kDnsSettingNameServer = 0x2;

// The per-interface resolver settings of version 1; only what is set counts.
struct DnsInterfaceSettings {
  std::uint32_t version = kDnsInterfaceSettingsVersion1;
  std::uint64_t flags = 0;
  std::string nameServer;  // comma-separated
  std::string domain;
  std::string searchList;
};

// Interface identity conversions and the resolver setting of one interface.
class InterfaceDns {
 public:
  virtual ~InterfaceDns() = default;
  virtual ErrorCode ConvertInterfaceIndexToLuid(std::uint32_t index, std::uint64_t &luid) = 0;
  virtual ErrorCode ConvertInterfaceLuidToGuid(std::uint64_t luid, std::string &guid) = 0;
  virtual ErrorCode SetInterfaceDnsSettings(const std::string &guid,
                                            const DnsInterfaceSettings &settings) = 0;
};

// The machine's interface resolvers: IP Helper (SetInterfaceDnsSettings, or the interface's
// Tcpip key where that is missing) on Windows. Here nothing of the kind exists: settings are
// recorded, and identities come from the adapter table.
std::unique_ptr<InterfaceDns> CreateSystemInterfaceDns(std::shared_ptr<AdapterTable> adapters);

// IPv4 lookup of a host name.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // The first IPv4 address (network order); false when there is none.
  virtual bool ResolveIpv4(const std::string &host, std::uint32_t &address) = 0;
};

// The system resolver: IPv4 only, datagram socket type.
std::unique_ptr<NameResolver> CreateSystemNameResolver();

}  // namespace corvane::native
