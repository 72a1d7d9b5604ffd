#pragma once

#include <memory>
#include <string>
#include <vector>

#include "native/environment.h"

namespace corvane::native {

// Component identifiers of the tunnel drivers, as the network-class entries
// of their adapters name them.
inline constexpr char kWintunComponentId[] = "wintun";
inline constexpr char kTapWindows6ComponentId[] = "tap0901";
inline constexpr char kOvpnDcoComponentId[] = "ovpn-dco";

// One adapter of the network class: its connection name, its identifier text
// ("{...}") and the driver's component identifier.
struct NetworkClassEntry {
  std::string name;
  std::string guid;
  std::string componentId;
};

// The machine's network-class list of adapters. Throws std::runtime_error when
// the list cannot be read.
class NetworkAdapterClass {
 public:
  virtual ~NetworkAdapterClass() = default;
  virtual std::vector<NetworkClassEntry> ListEntries() = 0;
};

// The machine's driver adapters. Windows: the network class's registry entries with their
// connection names. Linux: the installed adapters of NetworkClassFolder, then the Wintun
// adapters this or any other running process holds open, which the Wintun driver lists as
// its own; a missing folder is a machine without installed driver adapters, one that cannot
// be read throws.
std::unique_ptr<NetworkAdapterClass> CreateSystemNetworkAdapterClass(
    const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
