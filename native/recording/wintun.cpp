/*
 * Keeps named adapters in a registry shared by the whole process, with a count of open handles for
 * each. Opening or creating returns a handle object that adds one to the count, and destroying the
 * last handle drops the entry along with the record it owns. Other processes cannot see the
 * registry; they learn of adapters from the records that CreateAdapter writes and
 * ListRecordedWintunAdapters reads.
 */
#include "native/wintun.h"

#include <map>
#include <mutex>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/recording/owned_records.h"

namespace corvane::native {
namespace {

constexpr char kRecordSuffix[] = ".wintun";

struct HeldAdapter {
  WintunAdapterRecord record;
  // Null when there is no record folder; otherwise it lives as long as the registry entry.
  std::unique_ptr<OwnedRecord> shown;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, HeldAdapter> adapters;
};

// Being one static, it lets an adapter created through one library object be opened through
// another.
Registry &Adapters() {
  static Registry registry;
  return registry;
}

// Stands for one count on the entry of its name. Whoever constructs it must already have raised
// that count under the registry lock, because the destructor lowers it.
class RecordedAdapter final : public WintunAdapter {
 public:
  explicit RecordedAdapter(std::string name) : name_(std::move(name)) {}
  ~RecordedAdapter() override {
    std::lock_guard lock(Adapters().mutex);
    auto it = Adapters().adapters.find(name_);
    if (it != Adapters().adapters.end() && --it->second.record.openHandles <= 0) {
      // Erasing under the lock also destroys the owned record, before another thread can create an
      // adapter of the same name and write a new one.
      Adapters().adapters.erase(it);
    }
  }
  const std::string &Name() const override { return name_; }

 private:
  std::string name_;
};

class RecordingWintun final : public WintunLibrary {
 public:
  explicit RecordingWintun(std::string recordFolder) : recordFolder_(std::move(recordFolder)) {}

  std::unique_ptr<WintunAdapter> OpenAdapter(const std::string &name) override {
    std::lock_guard lock(Adapters().mutex);
    auto it = Adapters().adapters.find(name);
    // Only adapters created in this process are found, even if another process has a record of
    // that name.
    if (it == Adapters().adapters.end()) return nullptr;
    ++it->second.record.openHandles;
    return std::make_unique<RecordedAdapter>(name);
  }

  std::unique_ptr<WintunAdapter> CreateAdapter(const std::string &name,
                                               const std::string &tunnelType,
                                               const AdapterGuid &guid) override {
    if (name.empty()) return nullptr;
    std::lock_guard lock(Adapters().mutex);
    // A name already present yields another handle to the existing adapter, which keeps its first
    // tunnel type and GUID.
    auto [it, created] = Adapters().adapters.try_emplace(name);
    if (created) {
      it->second.record = WintunAdapterRecord{name, tunnelType, guid, 0, 0};
      // Without program data the adapter is still usable here, only unseen
      // by other processes.
      if (!recordFolder_.empty()) {
        const nlohmann::ordered_json fields = {
            {"name", name}, {"tunnelType", tunnelType}, {"guid", AdapterGuidText(guid)}};
        std::error_code error;
        it->second.shown = WriteOwnedRecord(recordFolder_, name, kRecordSuffix, fields, error);
      }
    }
    // Serves both paths: a new entry goes from 0 to 1, one already open once goes from 1 to 2.
    ++it->second.record.openHandles;
    return std::make_unique<RecordedAdapter>(name);
  }

 private:
  std::string recordFolder_;
};

}  // namespace

std::unique_ptr<WintunLibrary> LoadWintunLibrary(const std::string &folder,
                                                 const Environment &environment) {
  // The file only has to exist; nothing is read or loaded from it.
  if (GetPathKind(CombinePath(folder, kWintunLibraryFileName)) != PathKind::File) return nullptr;
  return std::make_unique<RecordingWintun>(
      WintunRecordFolder(GetKnownFolderPath(KnownFolder::ProgramData, environment)));
}

std::vector<WintunAdapterRecord> ListWintunAdapters() {
  std::lock_guard lock(Adapters().mutex);
  std::vector<WintunAdapterRecord> list;
  for (const auto &[name, held] : Adapters().adapters) list.push_back(held.record);
  return list;
}

std::string WintunRecordFolder(const std::string &programData) {
  return programData.empty() ? std::string() : CombinePath(programData, "corvane-wintun");
}

std::vector<WintunAdapterRecord> ListRecordedWintunAdapters(const std::string &folder) {
  std::vector<WintunAdapterRecord> list;
  if (folder.empty()) return list;
  for (const auto &record : ReadOwnedRecords(folder, kRecordSuffix)) {
    try {
      WintunAdapterRecord adapter;
      adapter.name = record.at("name").get<std::string>();
      adapter.tunnelType = record.at("tunnelType").get<std::string>();
      // A GUID that does not parse skips the record, as a missing field does. Records carry no
      // handle count, so openHandles is not filled in from them.
      if (!ParseAdapterGuid(record.at("guid").get<std::string>(), adapter.guid)) continue;
      list.push_back(std::move(adapter));
    } catch (const nlohmann::ordered_json::exception &) {
      continue;
    }
  }
  return list;
}

}  // namespace corvane::native
