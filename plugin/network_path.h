#pragma once

#include <cstdint>
#include <string>

#include "embedder/encodable_value.h"
#include "native/adapter_addresses.h"

namespace corvane::plugin {

// The result of one scan of the adapters.
struct NetworkPathProbe {
  std::string status = "unsatisfied";
  std::string interfaceType = "unknown";
  bool reachable = false;
  bool expensive = false;
};

// "wired", "wifi", "cellular" or "other".
std::string InterfaceTypeName(std::uint32_t ifType);

// Loopback, tunnels and the adapters of this product and other VPNs.
bool IsTunnelAdapter(const native::AdapterAddresses *adapter);

NetworkPathProbe ProbeNetworkPath(native::AdapterAddressesSource &source);

embedder::EncodableValue BuildNetworkPathMap(native::AdapterAddressesSource &source,
                                             std::int64_t epochMillis);

}  // namespace corvane::plugin
