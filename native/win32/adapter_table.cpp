/*
 * Builds the table of network adapters from the system's own list, followed by the entries of an
 * optional callback. Each ListAdapters call asks both sources again and keeps nothing between
 * calls. Entries carry the LUID, an index, the friendly name and the IPv4 addresses.
 */
#include "native/adapter_table.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// Anything but IPv4 gives an empty string, which the caller takes as the sign to skip the address.
std::string Ipv4Text(const SOCKET_ADDRESS &address) {
  if (address.lpSockaddr == nullptr || address.lpSockaddr->sa_family != AF_INET) return {};
  wchar_t text[INET_ADDRSTRLEN] = {};
  const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(address.lpSockaddr);
  if (InetNtopW(AF_INET, &ipv4->sin_addr, text, sizeof text / sizeof *text) == nullptr) return {};
  return win32::Narrow(text);
}

// Every adapter the system lists, up or down, by its identifier, index and friendly name.
std::vector<AdapterEntry> ListMachineAdapters() {
  std::vector<AdapterEntry> entries;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_INCLUDE_ALL_INTERFACES;
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  // Starting from the overflow result lets the loop make its first call with the 16 KiB above.
  // Each overflow writes the size needed into size, and the next round allocates it.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries at the size asked for.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
  }
  // After a failure, or a third overflow, the list is empty; no error reaches the caller.
  if (result != ERROR_SUCCESS) return entries;
  for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    AdapterEntry entry;
    entry.luid = adapter->Luid.Value;
    // IfIndex is 0 when the adapter has no IPv4 interface, and the IPv6 index then takes its
    // place.
    entry.index = adapter->IfIndex != 0 ? adapter->IfIndex : adapter->Ipv6IfIndex;
    if (adapter->FriendlyName != nullptr) entry.alias = win32::Narrow(adapter->FriendlyName);
    for (auto *unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      std::string text = Ipv4Text(unicast->Address);
      if (!text.empty()) entry.ipv4Addresses.push_back(std::move(text));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

class SystemAdapterTable final : public AdapterTable {
 public:
  explicit SystemAdapterTable(std::function<std::vector<AdapterEntry>()> extra)
      : extra_(std::move(extra)) {}

  std::vector<AdapterEntry> ListAdapters() override {
    std::vector<AdapterEntry> entries = ListMachineAdapters();
    // An empty std::function throws when called, so no callback has to mean no extra entries.
    // Entries are appended as they come, without a check for adapters already listed.
    if (extra_) {
      for (auto &entry : extra_()) entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  std::function<std::vector<AdapterEntry>()> extra_;
};

}  // namespace

// Windows lists its virtual adapters (Wintun's among them) with the others.
std::unique_ptr<AdapterTable> CreateSystemAdapterTable(
    const Environment &, std::function<std::vector<AdapterEntry>()> extra) {
  return std::make_unique<SystemAdapterTable>(std::move(extra));
}

}  // namespace corvane::native
