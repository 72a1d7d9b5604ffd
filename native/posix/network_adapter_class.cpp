/*
 * Lists network class entries from two sources: JSON files in one folder, and the Wintun adapters
 * of this process and of the shared records. Registration writes one file per identifier, and the
 * listing picks up files by the same suffix. Both open the folder through OpenOwnedFolderAt and
 * then work through the opened handle.
 */
#include "native/network_adapter_class.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/json/bounded_json.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/posix/adapter_sources.h"
#include "native/posix/owned_folder.h"
#include "native/wintun.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kEntrySuffix[] = ".netclass";

// The identifier's hexadecimal digits name the file, so an entry's name can
// never reach the path.
std::string FileNameFor(const AdapterGuid &guid) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (std::uint8_t byte : guid) {
    // High half first, so byte 0xAB adds "ab".
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name + kEntrySuffix;
}

class SystemNetworkAdapterClass final : public NetworkAdapterClass {
 public:
  SystemNetworkAdapterClass(std::string folder, std::string wintunFolder)
      : folder_(std::move(folder)), wintunFolder_(std::move(wintunFolder)) {}

  std::vector<NetworkClassEntry> ListEntries() override {
    std::vector<NetworkClassEntry> entries = ReadFolder();
    std::set<std::string> wintunNames;
    // Wintun names are checked only against each other, so a folder entry with the same name stays
    // listed too. The process's own adapters go in first and win over their recorded copies.
    auto addWintun = [&](const WintunAdapterRecord &adapter) {
      // This process's adapters are also in the shared records.
      if (!wintunNames.insert(adapter.name).second) return;
      entries.push_back({adapter.name, AdapterGuidText(adapter.guid), kWintunComponentId});
    };
    for (const auto &adapter : ListWintunAdapters()) addWintun(adapter);
    for (const auto &adapter : ListRecordedWintunAdapters(wintunFolder_)) addWintun(adapter);
    return entries;
  }

 private:
  std::vector<NetworkClassEntry> ReadFolder() {
    std::vector<NetworkClassEntry> entries;
    // Only the system's own entries: a folder someone else made holds none.
    FolderHandle folder;
    std::error_code opened;
    if (folder_.empty()) return entries;
    const PathKind kind = GetPathKind(folder_);
    const bool trusted =
        OpenOwnedFolderAt(folder_, OwnedFolderAccess::Shared, false, folder, opened);
    // A missing folder, or a directory that OpenOwnedFolderAt refuses, lists as empty. Something
    // else at the path, such as a plain file, goes on to throw below.
    if (kind == PathKind::Missing || (kind == PathKind::Directory && !trusted)) return entries;
    // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate and
    // folder stays open for the reads below.
    DIR *directory = trusted ? ::fdopendir(::dup(FolderFd(folder))) : nullptr;
    if (directory == nullptr) {
      throw std::runtime_error("cannot open the network adapter class " + folder_ + ": " +
                               std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent *item = ::readdir(directory)) {
      const std::string name = item->d_name;
      if (name.ends_with(kEntrySuffix)) names.push_back(name);
    }
    ::closedir(directory);
    // readdir promises no order; sorting keeps the list the same from call to call.
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
      const auto text = ReadRegularFile(folder, name, 1 << 16);
      if (!text) continue;
      const Json record = json::ParseBoundedJson<Json>(*text);
      if (!record.is_object()) continue;
      // A missing key and a value that is not a string both become empty.
      const auto field = [&](const char *key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      // Half-written or foreign files are not adapters.
      NetworkClassEntry entry{field("name"), field("guid"), field("componentId")};
      if (entry.componentId.empty()) continue;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::string folder_;
  std::string wintunFolder_;
};

}  // namespace

std::string NetworkClassFolder(const std::string &programData) {
  // An empty base stays empty instead of becoming a relative path. ReadFolder then finds nothing,
  // and registration fails with invalid_argument.
  return programData.empty() ? std::string() : CombinePath(programData, "corvane-network-class");
}

bool RegisterNetworkClassEntry(const std::string &folder, const NetworkClassEntry &entry,
                               std::error_code &error) {
  AdapterGuid guid{};
  // Parsing checks the identifier and gives the bytes from which both the file name and the stored
  // text are made, so the two agree.
  if (folder.empty() || entry.componentId.empty() || !ParseAdapterGuid(entry.guid, guid)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  FolderHandle entries;
  if (!OpenOwnedFolderAt(folder, OwnedFolderAccess::Shared, true, entries, error)) return false;
  const Json record = {
      {"name", entry.name}, {"guid", AdapterGuidText(guid)}, {"componentId", entry.componentId}};
  // The name depends on the identifier alone, so registering it again replaces the earlier entry.
  return WriteFileAtomically(entries, FileNameFor(guid), record.dump(), error);
}

std::unique_ptr<NetworkAdapterClass> CreateSystemNetworkAdapterClass(
    const Environment &environment) {
  const std::string programData = GetKnownFolderPath(KnownFolder::ProgramData, environment);
  return std::make_unique<SystemNetworkAdapterClass>(NetworkClassFolder(programData),
                                                     WintunRecordFolder(programData));
}

}  // namespace corvane::native
