/*
 * Judges from the list of network adapters whether the machine has a way out, and packs the answer
 * into a map. ProbeNetworkPath passes over adapters that are down or that IsTunnelAdapter
 * recognises, and takes the first remaining one with a gateway as the path. BuildNetworkPathMap
 * adds the caller's timestamp to that result.
 */
#include "plugin/network_path.h"

#include <vector>

#include "native/network_interfaces.h"
#include "plugin/config/ascii_text.h"

namespace corvane::plugin {

std::string InterfaceTypeName(std::uint32_t ifType) {
  switch (ifType) {
    case native::kIfTypeEthernet:
      return "wired";
    case native::kIfTypeWireless:
      return "wifi";
    case native::kIfTypeMobileBroadband:
    case native::kIfTypeMobileBroadbandCdma:
      return "cellular";
    default:
      return "other";
  }
}

bool IsTunnelAdapter(const native::AdapterAddresses *adapter) {
  // Null counts as a tunnel, so a caller skips it like one.
  if (adapter == nullptr) return true;
  constexpr std::uint32_t kIfTypeTunnel = 131;
  if (adapter->type == native::kIfTypeSoftwareLoopback || adapter->type == kIfTypeTunnel) {
    return true;
  }
  std::string text;
  if (!adapter->adapterName.empty()) text += adapter->adapterName + " ";
  if (!adapter->description.empty()) text += adapter->description + " ";
  // Fragments are sought in the lower-cased text, so "WireGuard Tunnel #2" counts. The spaces
  // between the fields keep a fragment from arising across two of them.
  text += adapter->friendlyName;
  const std::string lower = ToLower(text);
  for (const char *fragment : {"corvanevpn", "wireguard", "wintun", "tap-windows", "openvpn"}) {
    if (lower.find(fragment) != std::string::npos) return true;
  }
  return false;
}

NetworkPathProbe ProbeNetworkPath(native::AdapterAddressesSource &source) {
  NetworkPathProbe probe;
  std::vector<native::AdapterAddresses> adapters;
  const native::ErrorCode error = source.ListAdapterAddresses(adapters);
  bool usableSeen = false;
  if (error == 0) {
    for (const auto &adapter : adapters) {
      if (!adapter.operationalUp || IsTunnelAdapter(&adapter)) continue;
      const std::string type = InterfaceTypeName(adapter.type);
      // The first usable adapter names the type until one with a gateway replaces it: wired
      // without a gateway, then wifi with one, gives "wifi" and "satisfied".
      if (probe.interfaceType == "unknown") probe.interfaceType = type;
      if (type == "cellular") probe.expensive = true;
      if (!adapter.gatewayAddresses.empty()) {
        probe.status = "satisfied";
        probe.reachable = true;
        probe.interfaceType = type;
        break;
      }
      usableSeen = true;
    }
  }
  // With no usable adapter the status stays at its default, "unsatisfied". A failed listing skips
  // the loop and ends as "unknown".
  if (!probe.reachable && usableSeen) {
    probe.status = "requiresConnection";
  } else if (error != 0) {
    probe.status = "unknown";
  }
  return probe;
}

embedder::EncodableValue BuildNetworkPathMap(native::AdapterAddressesSource &source,
                                             std::int64_t epochMillis) {
  const NetworkPathProbe probe = ProbeNetworkPath(source);
  embedder::EncodableMap map;
  map.set("status", probe.status);
  map.set("isReachable", probe.reachable);
  map.set("interfaceType", probe.interfaceType);
  map.set("isExpensive", probe.expensive);
  map.set("isConstrained", false);
  map.set("timestampEpochMillis", static_cast<std::int64_t>(epochMillis));
  return embedder::EncodableValue(std::move(map));
}

}  // namespace corvane::plugin
