/*
 * Builds one adapter list from three sources: the machine's own interfaces, virtual adapters
 * recorded as files in a folder, and an optional callback. CreateVirtualAdapter writes a record
 * and ListVirtualAdapters reads it back, so the field names in the two must agree. Indexes and
 * LUIDs of virtual adapters are derived from the alias, so they can be worked out again without
 * reading a record.
 */
#include "native/adapter_table.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>
#include <nlohmann/json.hpp>

#include "native/known_folders.h"
#include "native/owned_records.h"
#include "native/paths.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kAdapterSuffix[] = ".adapter";

// Above any index the system hands out to real interfaces on a desktop.
std::uint32_t DerivedIndex(const std::string &alias) {
  // A 32-bit FNV-1a hash, which gives the same result in every process; the multiplication wraps
  // by design. The index lands between 50000 and 149999.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : alias) hash = (hash ^ c) * 16777619u;
  return 50000 + hash % 100000;
}

std::vector<AdapterEntry> ListMachineInterfaces() {
  std::vector<AdapterEntry> entries;
  // getifaddrs gives one item per address, so an interface can turn up several times. This maps
  // its name to its place in entries, and later addresses join the first entry.
  std::map<std::string, size_t> byName;
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) return entries;
  for (const ifaddrs *item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_name == nullptr) continue;
    auto [found, added] = byName.try_emplace(item->ifa_name, entries.size());
    if (added) {
      AdapterEntry entry;
      entry.alias = item->ifa_name;
      entry.index = ::if_nametoindex(item->ifa_name);
      entry.luid = entry.index;
      entries.push_back(std::move(entry));
    }
    // Only IPv4 addresses are collected, but an interface without one is still listed, with an
    // empty address list.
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
      // Entries are appended in a fixed order, machine, virtual, then extra, and are not merged
      // when names match.
      for (auto &entry : ListVirtualAdapters(virtualFolder_)) entries.push_back(std::move(entry));
    }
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

std::string VirtualAdapterFolder(const std::string &programData) {
  return programData.empty() ? std::string() : CombinePath(programData, "corvane-adapters");
}

std::uint64_t VirtualAdapterLuid(const std::string &alias) {
  // The index stays below 2^18, so it never reaches the bits that hold 53.
  return (std::uint64_t{53} << 48) | DerivedIndex(alias);
}

std::uint32_t VirtualAdapterIndex(const std::string &alias) {
  return DerivedIndex(alias);
}

std::unique_ptr<VirtualAdapter> CreateVirtualAdapter(const std::string &folder,
                                                     const std::string &alias,
                                                     std::vector<std::string> ipv4Addresses,
                                                     std::uint32_t index, std::error_code &error) {
  AdapterEntry entry;
  entry.alias = alias;
  // A given index replaces the derived one, while the LUID below still comes from the alias alone.
  entry.index = index == kAssignIndex ? VirtualAdapterIndex(alias) : index;
  entry.luid = VirtualAdapterLuid(alias);
  entry.ipv4Addresses = std::move(ipv4Addresses);
  const Json fields = {{"alias", entry.alias},
                       {"index", entry.index},
                       {"luid", entry.luid},
                       {"ipv4", entry.ipv4Addresses}};
  auto record = WriteOwnedRecord(folder, alias, kAdapterSuffix, fields, error);
  if (!record) return nullptr;
  // The record moves into the adapter, which owns it from here on.
  return std::make_unique<VirtualAdapter>(std::move(record), std::move(entry));
}

std::vector<AdapterEntry> ListVirtualAdapters(const std::string &folder) {
  std::vector<AdapterEntry> entries;
  for (const auto &record : ReadOwnedRecords(folder, kAdapterSuffix)) {
    // Each record is tried by itself: one with a missing or mistyped field is skipped, and since
    // the entry is added last, no half-filled one gets into the list.
    try {
      AdapterEntry entry;
      entry.alias = record.at("alias").get<std::string>();
      entry.index = record.at("index").get<std::uint32_t>();
      entry.luid = record.at("luid").get<std::uint64_t>();
      entry.ipv4Addresses = record.at("ipv4").get<std::vector<std::string>>();
      entries.push_back(std::move(entry));
    } catch (const Json::exception &) {
      continue;
    }
  }
  return entries;
}

std::unique_ptr<AdapterTable> CreateSystemAdapterTable(
    const Environment &environment, std::function<std::vector<AdapterEntry>()> extra) {
  // Without a ProgramData path the folder is empty, and ListAdapters then leaves out the virtual
  // adapters.
  return std::make_unique<SystemAdapterTable>(
      VirtualAdapterFolder(GetKnownFolderPath(KnownFolder::ProgramData, environment)),
      std::move(extra));
}

}  // namespace corvane::native
