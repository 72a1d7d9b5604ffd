#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/error_text.h"

namespace corvane::native {

// Interface types, numbered as the IANA ifType values that Windows reports.
inline constexpr std::uint32_t kIfTypeOther = 1;
inline constexpr std::uint32_t kIfTypeEthernet = 6;
inline constexpr std::uint32_t kIfTypePpp = 23;
inline constexpr std::uint32_t kIfTypeSoftwareLoopback = 24;
inline constexpr std::uint32_t kIfTypePropVirtual = 53;
inline constexpr std::uint32_t kIfTypeWireless = 71;
inline constexpr std::uint32_t kIfTypeMobileBroadband = 243;
inline constexpr std::uint32_t kIfTypeMobileBroadbandCdma = 244;

struct NetworkInterface {
  std::uint64_t luid = 0;  // the stable identifier; here the interface index
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t type = kIfTypeOther;
  bool up = false;
};

enum class InterfaceChangeType { Initial, Added, Changed, Deleted };

// Called on the subscription's own thread; row is null when the change names
// no interface.
using InterfaceChangeCallback =
    std::function<void(const NetworkInterface *row, InterfaceChangeType type)>;

// An active subscription; destroying it cancels it and waits for a callback
// in progress to return.
class InterfaceChangeSubscription {
 public:
  virtual ~InterfaceChangeSubscription() = default;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  virtual std::vector<NetworkInterface> ListInterfaces() = 0;
  virtual std::optional<NetworkInterface> GetInterface(std::uint64_t luid) = 0;
  // Link and address changes of every interface, all address families, no
  // initial notification.
  virtual std::unique_ptr<InterfaceChangeSubscription> SubscribeInterfaceChanges(
      InterfaceChangeCallback callback, ErrorCode &error) = 0;
};

// The machine's interfaces and their change notifications: IP Helper
// (GetIfTable2, NotifyIpInterfaceChange) on Windows; sysfs and rtnetlink on Linux.
std::unique_ptr<NetworkInterfaces> CreateSystemNetworkInterfaces();

}  // namespace corvane::native
