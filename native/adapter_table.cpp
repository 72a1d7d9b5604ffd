#include "native/adapter_table.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/process_identity.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

// Above any index the system hands out to real interfaces on a desktop.
std::uint32_t DerivedIndex(const std::string &alias) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : alias) hash = (hash ^ c) * 16777619u;
  return 50000 + hash % 100000;
}

std::string FileFor(const std::string &folder, const std::string &alias) {
  std::string name;
  for (unsigned char c : alias) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain) {
      name += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return CombinePath(folder, name + ".adapter");
}

std::vector<AdapterEntry> ListMachineInterfaces() {
  std::vector<AdapterEntry> entries;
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
  return (std::uint64_t{53} << 48) | DerivedIndex(alias);
}

std::uint32_t VirtualAdapterIndex(const std::string &alias) {
  return DerivedIndex(alias);
}

VirtualAdapter::~VirtualAdapter() {
  ::unlink(file_.c_str());
}

std::unique_ptr<VirtualAdapter> CreateVirtualAdapter(const std::string &folder,
                                                     const std::string &alias,
                                                     std::vector<std::string> ipv4Addresses,
                                                     std::uint32_t index, std::error_code &error) {
  if (!EnsureFolderTree(folder, error)) return nullptr;
  AdapterEntry entry;
  entry.alias = alias;
  entry.index = index == kAssignIndex ? VirtualAdapterIndex(alias) : index;
  entry.luid = VirtualAdapterLuid(alias);
  entry.ipv4Addresses = std::move(ipv4Addresses);
  const Json record = {{"alias", entry.alias},
                       {"index", entry.index},
                       {"luid", entry.luid},
                       {"ipv4", entry.ipv4Addresses},
                       {"pid", static_cast<long>(::getpid())},
                       {"start", ProcessStartTicks(::getpid()).value_or(0)}};
  const std::string file = FileFor(folder, alias);
  if (!WriteFileAtomically(file, record.dump(), error)) return nullptr;
  return std::make_unique<VirtualAdapter>(file, std::move(entry));
}

std::vector<AdapterEntry> ListVirtualAdapters(const std::string &folder) {
  std::vector<AdapterEntry> entries;
  DIR *directory = ::opendir(folder.c_str());
  if (directory == nullptr) return entries;
  std::vector<std::string> names;
  while (const dirent *item = ::readdir(directory)) {
    const std::string name = item->d_name;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".adapter") == 0) names.push_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  for (const auto &name : names) {
    std::error_code error;
    const auto text = ReadFileLimited(CombinePath(folder, name), 1 << 20, error);
    if (!text) continue;
    const Json record = Json::parse(*text, nullptr, false);
    try {
      if (!ProcessIsAlive(record.at("pid").get<long>(),
                          record.at("start").get<unsigned long long>())) {
        continue;
      }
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
  return std::make_unique<SystemAdapterTable>(
      VirtualAdapterFolder(GetKnownFolderPath(KnownFolder::ProgramData, environment)),
      std::move(extra));
}

}  // namespace corvane::native
