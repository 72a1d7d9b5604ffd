/*
 * Keeps a process-wide table of adapters by name and counts the handles open on each, without
 * touching a driver. Opening or creating an adapter through the library object raises the count;
 * destroying the returned handle lowers it and drops the entry at zero. One mutex guards the table
 * for all of them. Adapter identifiers in text form are parsed here too, independently of the
 * table.
 */
#include "native/wintun.h"

#include <cctype>
#include <map>
#include <mutex>

#include "native/files.h"
#include "native/paths.h"

namespace corvane::native {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, WintunAdapterRecord> adapters;
};

Registry &Adapters() {
  static Registry registry;
  return registry;
}

class RecordedAdapter final : public WintunAdapter {
 public:
  explicit RecordedAdapter(std::string name) : name_(std::move(name)) {}
  // The entry goes with its last handle: two handles on one name take the count from 2 to 1, then
  // to 0, and only then does OpenAdapter stop finding the name.
  ~RecordedAdapter() override {
    std::lock_guard lock(Adapters().mutex);
    auto it = Adapters().adapters.find(name_);
    if (it != Adapters().adapters.end() && --it->second.openHandles <= 0) {
      Adapters().adapters.erase(it);
    }
  }
  const std::string &Name() const override { return name_; }

 private:
  std::string name_;
};

class RecordingWintun final : public WintunLibrary {
 public:
  std::unique_ptr<WintunAdapter> OpenAdapter(const std::string &name) override {
    std::lock_guard lock(Adapters().mutex);
    auto it = Adapters().adapters.find(name);
    if (it == Adapters().adapters.end()) return nullptr;
    ++it->second.openHandles;
    return std::make_unique<RecordedAdapter>(name);
  }

  std::unique_ptr<WintunAdapter> CreateAdapter(const std::string &name,
                                               const std::string &tunnelType,
                                               const AdapterGuid &guid) override {
    if (name.empty()) return nullptr;
    std::lock_guard lock(Adapters().mutex);
    // An existing adapter keeps its first tunnel type and identifier; the ones passed now are
    // dropped and only the handle count grows.
    auto [it, created] = Adapters().adapters.try_emplace(name);
    if (created) it->second = WintunAdapterRecord{name, tunnelType, guid, 0};
    ++it->second.openHandles;
    return std::make_unique<RecordedAdapter>(name);
  }
};

}  // namespace

std::unique_ptr<WintunLibrary> LoadWintunLibrary(const std::string &folder) {
  if (GetPathKind(CombinePath(folder, kWintunLibraryFileName)) != PathKind::File) return nullptr;
  return std::make_unique<RecordingWintun>();
}

std::vector<WintunAdapterRecord> ListWintunAdapters() {
  std::lock_guard lock(Adapters().mutex);
  std::vector<WintunAdapterRecord> list;
  for (const auto &[name, record] : Adapters().adapters) list.push_back(record);
  return list;
}

// The 38 characters are 2 braces, 32 digits and 4 dashes. Bytes keep the order of the text, so a
// leading "{0a1b" gives guid[0] = 0x0A and guid[1] = 0x1B. The output is written only after every
// character has passed, so a refusal leaves it unchanged.
bool ParseAdapterGuid(const std::string &text, AdapterGuid &guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::string hex;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash != (text[i] == '-')) return false;
    if (!dash) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
      hex.push_back(text[i]);
    }
  }
  for (std::size_t i = 0; i < 16; ++i) {
    guid[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  }
  return true;
}

}  // namespace corvane::native
