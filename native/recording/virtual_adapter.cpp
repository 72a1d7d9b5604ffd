/*
 * Publishes tunnel adapters as owned JSON records in a folder and reads them back as adapter
 * entries. CreateVirtualAdapter writes the record and returns an object that holds it;
 * ListVirtualAdapters parses the same four keys, so both sides must change together. Index and
 * LUID can be computed from the alias alone, without reading the folder.
 */
#include "native/recording/virtual_adapter.h"

#include <nlohmann/json.hpp>

#include "native/paths.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kAdapterSuffix[] = ".adapter";

// Above any index the system hands out to real interfaces on a desktop.
std::uint32_t DerivedIndex(const std::string &alias) {
  // This is 32-bit FNV-1a folded into 50000 to 149999. An empty alias keeps the start value and
  // gives 50000 + 36261 = 86261. Different aliases can share an index.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : alias) hash = (hash ^ c) * 16777619u;
  return 50000 + hash % 100000;
}

}  // namespace

std::string VirtualAdapterFolder(const std::string &programData) {
  return programData.empty() ? std::string() : CombinePath(programData, "corvane-adapters");
}

std::uint64_t VirtualAdapterLuid(const std::string &alias) {
  // The index stays below 150000, so it cannot reach the top 16 bits.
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
  entry.index = index == kAssignIndex ? VirtualAdapterIndex(alias) : index;
  // The LUID follows the alias even when the caller chose the index, so its low bits can differ
  // from entry.index.
  entry.luid = VirtualAdapterLuid(alias);
  entry.ipv4Addresses = std::move(ipv4Addresses);
  const Json fields = {{"alias", entry.alias},
                       {"index", entry.index},
                       {"luid", entry.luid},
                       {"ipv4", entry.ipv4Addresses}};
  auto record = WriteOwnedRecord(folder, alias, kAdapterSuffix, fields, error);
  if (!record) return nullptr;
  return std::make_unique<VirtualAdapter>(std::move(record), std::move(entry));
}

std::vector<AdapterEntry> ListVirtualAdapters(const std::string &folder) {
  std::vector<AdapterEntry> entries;
  for (const auto &record : ReadOwnedRecords(folder, kAdapterSuffix)) {
    try {
      AdapterEntry entry;
      entry.alias = record.at("alias").get<std::string>();
      entry.index = record.at("index").get<std::uint32_t>();
      entry.luid = record.at("luid").get<std::uint64_t>();
      entry.ipv4Addresses = record.at("ipv4").get<std::vector<std::string>>();
      // Reached only after all four fields parsed; a missing key or wrong type drops that record
      // alone.
      entries.push_back(std::move(entry));
    } catch (const Json::exception &) {
      continue;
    }
  }
  return entries;
}

}  // namespace corvane::native
