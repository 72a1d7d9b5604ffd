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

// The machine's adapters with their gateways: GetAdaptersAddresses on Windows; the
// interfaces (sysfs) and their routes' gateways on Linux.
std::unique_ptr<AdapterAddressesSource> CreateSystemAdapterAddresses();

}  // namespace corvane::native
