#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "native/network_adapter_class.h"

// Where this platform's adapters, interfaces and driver adapters come from, for the POSIX
// implementations of those interfaces and their tests.
namespace corvane::native {

// Interface names that have a gateway, from the two route tables' texts (/proc/net/route and
// /proc/net/ipv6_route).
std::vector<std::pair<std::string, std::string>> ParseRouteGateways(const std::string &ipv4Table,
                                                                    const std::string &ipv6Table);

// The ifType for a Linux hardware type and device type ("wlan", "wwan", ...).
std::uint32_t InterfaceTypeFor(unsigned hardwareType, const std::string &deviceType);

// There are no driver registry keys here: installed driver adapters are files
// in this folder under program data, one per adapter.
std::string NetworkClassFolder(const std::string &programData);

// Records a driver adapter as installed (what a driver installer leaves behind).
bool RegisterNetworkClassEntry(const std::string &folder, const NetworkClassEntry &entry,
                               std::error_code &error);

}  // namespace corvane::native
