/*
 * Lists the machine's network adapters with their names, type, state and gateways through
 * GetAdaptersAddresses. The system fills one buffer with a linked list, which is walked once and
 * copied into entries that own their text, so nothing returned points into the buffer. Gateways
 * pass through AddressText, and those it cannot express are dropped.
 */
#include "native/adapter_addresses.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// Gives the bare address without port or scope, so a link-local gateway reads "fe80::1" with no
// interface after it. A null pointer, another address family or a failed conversion gives an empty
// string.
std::string AddressText(const SOCKET_ADDRESS &address) {
  if (address.lpSockaddr == nullptr) return {};
  wchar_t text[INET6_ADDRSTRLEN + 16] = {};
  const void *raw = nullptr;
  if (address.lpSockaddr->sa_family == AF_INET) {
    raw = &reinterpret_cast<const sockaddr_in *>(address.lpSockaddr)->sin_addr;
  } else if (address.lpSockaddr->sa_family == AF_INET6) {
    raw = &reinterpret_cast<const sockaddr_in6 *>(address.lpSockaddr)->sin6_addr;
  } else {
    return {};
  }
  // The size is counted in characters, not bytes, hence the division.
  if (InetNtopW(address.lpSockaddr->sa_family, raw, text, sizeof text / sizeof *text) == nullptr) {
    return {};
  }
  return win32::Narrow(text);
}

class SystemAdapterAddresses final : public AdapterAddressesSource {
 public:
  // Both families with their gateways into 16 KiB, grown once to the size the call asks for.
  ErrorCode ListAdapterAddresses(std::vector<AdapterAddresses> &adapters) override {
    constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_DNS_SERVER |
                             GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
    ULONG size = 16384;
    std::vector<unsigned char> buffer(size);
    ULONG result = GetAdaptersAddresses(
        AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    // The failed call has written the size it needs into size. If the list grows again before the
    // second call, that error goes to the caller.
    if (result == ERROR_BUFFER_OVERFLOW) {
      buffer.assign(size, 0);
      result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    // Returned before the first entry is added, so a failure leaves adapters as it was. On success
    // the entries are appended to what it already holds.
    if (result != ERROR_SUCCESS) return result;
    for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
      AdapterAddresses entry;
      if (adapter->AdapterName != nullptr) entry.adapterName = adapter->AdapterName;
      if (adapter->Description != nullptr) entry.description = win32::Narrow(adapter->Description);
      if (adapter->FriendlyName != nullptr) {
        entry.friendlyName = win32::Narrow(adapter->FriendlyName);
      }
      entry.type = adapter->IfType;
      // Only the state "up" counts; testing, dormant or unknown adapters are reported as not up.
      entry.operationalUp = adapter->OperStatus == IfOperStatusUp;
      for (auto *gateway = adapter->FirstGatewayAddress; gateway != nullptr;
           gateway = gateway->Next) {
        const std::string text = AddressText(gateway->Address);
        if (!text.empty()) entry.gatewayAddresses.push_back(text);
      }
      adapters.push_back(std::move(entry));
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<AdapterAddressesSource> CreateSystemAdapterAddresses() {
  return std::make_unique<SystemAdapterAddresses>();
}

}  // namespace corvane::native
