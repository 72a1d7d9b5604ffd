/*
 * Loads the Wintun library from a given folder, opens or creates adapters through it, and keeps a
 * process-wide registry of the adapters held. The library object and its adapters share one
 * Module, which unloads the library when the last of them goes. Getting an adapter counts a handle
 * in the registry; destroying the adapter object closes the handle and takes the count back.
 * Lookups by alias ask the registry first and the system second.
 */
#include "native/wintun.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <map>
#include <mutex>

#include "native/files.h"
#include "native/paths.h"
#include "native/win32/dns_api.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// The library's entries as its API documents them; the adapter handle is opaque.
using AdapterHandle = void *;
using CreateAdapterEntry = AdapterHandle(WINAPI *)(const wchar_t *name, const wchar_t *tunnelType,
                                                   const GUID *requestedGuid);
using OpenAdapterEntry = AdapterHandle(WINAPI *)(const wchar_t *name);
using CloseAdapterEntry = void(WINAPI *)(AdapterHandle adapter);
using GetAdapterLuidEntry = void(WINAPI *)(AdapterHandle adapter, NET_LUID *luid);

// The loaded library; adapters keep it loaded until the last of them is closed.
struct Module {
  HMODULE handle = nullptr;
  OpenAdapterEntry open = nullptr;
  CreateAdapterEntry create = nullptr;
  CloseAdapterEntry close = nullptr;
  // The one entry that may stay null: LoadWintunLibrary insists on the other three, and LuidOf
  // then reports 0.
  GetAdapterLuidEntry luid = nullptr;
  // Also unloads a library that LoadWintunLibrary turned down for a missing entry; the handle is
  // null when loading itself failed.
  ~Module() {
    if (handle != nullptr) FreeLibrary(handle);
  }
};

// Keyed by adapter name, with one record however many handles are open on it.
struct Registry {
  std::mutex mutex;
  std::map<std::string, WintunAdapterRecord> adapters;
};

Registry &Held() {
  static Registry registry;
  return registry;
}

// Records arrive with a count of 0 and are counted here: creating an adapter and then opening it
// by name leaves one record with openHandles at 2.
void Hold(const WintunAdapterRecord &record) {
  std::lock_guard lock(Held().mutex);
  auto [it, added] = Held().adapters.try_emplace(record.name, record);
  // A record that began with OpenAdapter has no tunnel type or GUID; a later create under the same
  // name fills them in. Known values are not overwritten.
  if (!added && it->second.tunnelType.empty()) {
    it->second.tunnelType = record.tunnelType;
    it->second.guid = record.guid;
  }
  // 0 means the LUID is unknown and must not replace one already recorded.
  if (record.luid != 0) it->second.luid = record.luid;
  ++it->second.openHandles;
}

// The last handle takes the record with it; a name that is not registered is ignored.
void Release(const std::string &name) {
  std::lock_guard lock(Held().mutex);
  auto it = Held().adapters.find(name);
  if (it != Held().adapters.end() && --it->second.openHandles <= 0) Held().adapters.erase(it);
}

class LoadedAdapter final : public WintunAdapter {
 public:
  LoadedAdapter(std::shared_ptr<Module> module, AdapterHandle handle, std::string name)
      : module_(std::move(module)), handle_(handle), name_(std::move(name)) {}
  ~LoadedAdapter() override {
    // The destructor body runs before `module_` is released, so the library is still loaded for
    // this call. The record goes only after the handle is closed.
    module_->close(handle_);
    Release(name_);
  }
  const std::string &Name() const override { return name_; }

 private:
  std::shared_ptr<Module> module_;
  AdapterHandle handle_;
  std::string name_;
};

class LoadedWintun final : public WintunLibrary {
 public:
  explicit LoadedWintun(std::shared_ptr<Module> module) : module_(std::move(module)) {}

  std::unique_ptr<WintunAdapter> OpenAdapter(const std::string &name) override {
    AdapterHandle handle = module_->open(win32::Widen(name).c_str());
    if (handle == nullptr) return nullptr;
    // Type and GUID stay empty, because opening by name does not tell them.
    Hold(WintunAdapterRecord{name, {}, {}, 0, LuidOf(handle)});
    return std::make_unique<LoadedAdapter>(module_, handle, name);
  }

  std::unique_ptr<WintunAdapter> CreateAdapter(const std::string &name,
                                               const std::string &tunnelType,
                                               const AdapterGuid &guid) override {
    GUID requested{};
    // The GUID is converted by way of its text form; if that fails, no adapter is created.
    if (!win32::ParseGuidText(AdapterGuidText(guid), requested)) return nullptr;
    AdapterHandle handle =
        module_->create(win32::Widen(name).c_str(), win32::Widen(tunnelType).c_str(), &requested);
    if (handle == nullptr) return nullptr;
    Hold(WintunAdapterRecord{name, tunnelType, guid, 0, LuidOf(handle)});
    return std::make_unique<LoadedAdapter>(module_, handle, name);
  }

 private:
  std::uint64_t LuidOf(AdapterHandle handle) {
    NET_LUID luid{};
    if (module_->luid != nullptr) module_->luid(handle, &luid);
    return luid.Value;
  }

  std::shared_ptr<Module> module_;
};

}  // namespace

// Loaded by its full path; what it imports comes from its own folder and the system folder,
// never from the current folder or PATH.
std::unique_ptr<WintunLibrary> LoadWintunLibrary(const std::string &folder, const Environment &) {
  const std::string path = CombinePath(folder, kWintunLibraryFileName);
  if (GetPathKind(path) != PathKind::File) return nullptr;
  wchar_t full[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameW(win32::Widen(path).c_str(), MAX_PATH * 4, full, nullptr);
  // When the buffer is too small the call returns the size it needs, so a length at or above the
  // limit means the path was not written. The load flags below require a full path.
  if (length == 0 || length >= MAX_PATH * 4) return nullptr;
  auto module = std::make_shared<Module>();
  module->handle = LoadLibraryExW(full, nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module->handle == nullptr) return nullptr;
  module->open = reinterpret_cast<OpenAdapterEntry>(
      reinterpret_cast<void *>(GetProcAddress(module->handle, "WintunOpenAdapter")));
  module->create = reinterpret_cast<CreateAdapterEntry>(
      reinterpret_cast<void *>(GetProcAddress(module->handle, "WintunCreateAdapter")));
  module->close = reinterpret_cast<CloseAdapterEntry>(
      reinterpret_cast<void *>(GetProcAddress(module->handle, "WintunCloseAdapter")));
  module->luid = reinterpret_cast<GetAdapterLuidEntry>(
      reinterpret_cast<void *>(GetProcAddress(module->handle, "WintunGetAdapterLUID")));
  // Returning drops the only reference to the module, which unloads the library.
  if (module->open == nullptr || module->create == nullptr || module->close == nullptr) {
    return nullptr;
  }
  return std::make_unique<LoadedWintun>(std::move(module));
}

// Returns copies made under the lock, so the list does not follow later changes.
std::vector<WintunAdapterRecord> ListWintunAdapters() {
  std::lock_guard lock(Held().mutex);
  std::vector<WintunAdapterRecord> list;
  for (const auto &[name, record] : Held().adapters) list.push_back(record);
  return list;
}

// Windows shows adapters to every process itself; nothing is recorded.
std::string WintunRecordFolder(const std::string &) {
  return {};
}

std::vector<WintunAdapterRecord> ListRecordedWintunAdapters(const std::string &) {
  return {};
}

// Returns 0 when neither the registry nor the system knows the alias. A held adapter recorded
// without a LUID is looked up in the system too, after the lock is released.
std::uint64_t VirtualAdapterLuid(const std::string &alias) {
  {
    std::lock_guard lock(Held().mutex);
    auto it = Held().adapters.find(alias);
    if (it != Held().adapters.end() && it->second.luid != 0) return it->second.luid;
  }
  NET_LUID luid{};
  if (ConvertInterfaceAliasToLuid(win32::Widen(alias).c_str(), &luid) != NO_ERROR) return 0;
  return luid.Value;
}

// 0 stands for no interface, be it an unknown alias or a LUID the system cannot turn into an
// index.
std::uint32_t VirtualAdapterIndex(const std::string &alias) {
  NET_LUID luid{};
  luid.Value = VirtualAdapterLuid(alias);
  NET_IFINDEX index = 0;
  if (luid.Value == 0 || ConvertInterfaceLuidToIndex(&luid, &index) != NO_ERROR) return 0;
  return index;
}

}  // namespace corvane::native
