/*
 * Lists adapters by joining three sources in a fixed order: the machine's interfaces, the virtual
 * adapters recorded in a folder, and whatever an optional callback adds. ListAdapters gathers them
 * anew on each call and does not merge entries across sources, so the same alias can appear twice.
 */
#include "native/adapter_table.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>

#include "native/known_folders.h"
#include "native/paths.h"
#include "native/recording/virtual_adapter.h"

namespace corvane::native {
namespace {

std::vector<AdapterEntry> ListMachineInterfaces() {
  std::vector<AdapterEntry> entries;
  std::map<std::string, size_t> byName;
  ifaddrs *list = nullptr;
  // A failed query gives an empty list, and the other sources are still added by ListAdapters.
  if (::getifaddrs(&list) != 0) return entries;
  for (const ifaddrs *item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_name == nullptr) continue;
    // getifaddrs returns one item per address, so a name can come up repeatedly. The map holds the
    // position its entry has in the vector: the first new name gets 0, the next 1, and later items
    // for the first name add to entry 0.
    auto [found, added] = byName.try_emplace(item->ifa_name, entries.size());
    if (added) {
      AdapterEntry entry;
      entry.alias = item->ifa_name;
      entry.index = ::if_nametoindex(item->ifa_name);
      entry.luid = entry.index;
      entries.push_back(std::move(entry));
    }
    // An interface without an address has a null ifa_addr; it stays listed with no IPv4 addresses.
    if (item->ifa_addr != nullptr && item->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto *address = reinterpret_cast<const sockaddr_in *>(item->ifa_addr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
        entries[found->second].ipv4Addresses.push_back(text);
      }
    }
  }
  ::freeifaddrs(list);
  return entries;
}

class SystemAdapterTable final : public AdapterTable {
 public:
  SystemAdapterTable(std::string virtualFolder, std::function<std::vector<AdapterEntry>()> extra)
      : virtualFolder_(std::move(virtualFolder)), extra_(std::move(extra)) {}

  std::vector<AdapterEntry> ListAdapters() override {
    std::vector<AdapterEntry> entries = ListMachineInterfaces();
    if (!virtualFolder_.empty()) {
      for (auto &entry : ListVirtualAdapters(virtualFolder_)) entries.push_back(std::move(entry));
    }
    // Calling an empty std::function would throw, so the callback is optional only because of this
    // test.
    if (extra_) {
      for (auto &entry : extra_()) entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  std::string virtualFolder_;
  std::function<std::vector<AdapterEntry>()> extra_;
};

}  // namespace

std::unique_ptr<AdapterTable> CreateSystemAdapterTable(
    const Environment &environment, std::function<std::vector<AdapterEntry>()> extra) {
  return std::make_unique<SystemAdapterTable>(
      VirtualAdapterFolder(GetKnownFolderPath(KnownFolder::ProgramData, environment)),
      std::move(extra));
}

}  // namespace corvane::native
