#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "native/adapter_table.h"
#include "native/interface_dns.h"

namespace corvane::native {

enum class DnsOperation { IndexToLuid, LuidToGuid, SetSettings };

// Resolver settings are not changed on this machine: identities come from
// the adapter table, settings are recorded per interface.
class RecordingInterfaceDns final : public InterfaceDns {
 public:
  explicit RecordingInterfaceDns(std::shared_ptr<AdapterTable> adapters)
      : adapters_(std::move(adapters)) {}

  ErrorCode ConvertInterfaceIndexToLuid(std::uint32_t index, std::uint64_t &luid) override;
  ErrorCode ConvertInterfaceLuidToGuid(std::uint64_t luid, std::string &guid) override;
  ErrorCode SetInterfaceDnsSettings(const std::string &guid,
                                    const DnsInterfaceSettings &settings) override;

  void InjectFailure(DnsOperation operation, ErrorCode code);
  // The settings applied, by interface identity, in order.
  std::vector<std::pair<std::string, DnsInterfaceSettings>> Applied() const;

  static std::string GuidForLuid(std::uint64_t luid);

 private:
  ErrorCode Injected(DnsOperation operation);

  std::shared_ptr<AdapterTable> adapters_;
  mutable std::mutex mutex_;
  std::map<DnsOperation, ErrorCode> failures_;
  std::vector<std::pair<std::string, DnsInterfaceSettings>> applied_;
};

}  // namespace corvane::native
