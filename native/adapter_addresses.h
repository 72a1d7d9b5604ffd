#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "native/error_text.h"

namespace corvane::native {

// One adapter as the address listing reports it, both address families
// together: its names, interface type (IANA ifType), operational state and
// gateways.
struct AdapterAddresses {
  std::string adapterName;
  std::string description;
  std::string friendlyName;
  std::uint32_t type = 1;
  bool operationalUp = false;
  std::vector<std::string> gatewayAddresses;
};

class AdapterAddressesSource {
 public:
  virtual ~AdapterAddressesSource() = default;
  // The adapters in the system's order; 0, or the error of a failed listing.
  virtual ErrorCode ListAdapterAddresses(std::vector<AdapterAddresses> &adapters) = 0;
};

// The machine's interfaces (sysfs) with the gateways of their routes
// (/proc/net/route and /proc/net/ipv6_route).
std::unique_ptr<AdapterAddressesSource> CreateSystemAdapterAddresses();

// Interface names that have a gateway, from the two route tables' texts.
std::vector<std::pair<std::string, std::string>> ParseRouteGateways(const std::string &ipv4Table,
                                                                    const std::string &ipv6Table);

}  // namespace corvane::native
