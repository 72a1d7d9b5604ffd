/*
 * Runs firewall sessions over the Windows Filtering Platform through a table of function pointers,
 * taken either from fwpuclnt.dll or from UseWfpApi. CreateSystemFirewallEngine picks the table and
 * builds the engine, OpenSession opens an engine handle for each session, and the session's
 * methods translate plain structures into the platform's own and pass the resulting code through
 * Note. Engine and sessions share one block with the table and the last error text. A failed load
 * does not prevent the engine from being built; it comes back as the answer of OpenSession.
 */
#include "native/win32/wfp_firewall.h"

#include <objbase.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "native/system_firewall.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace win32 {

// Each session holds its own reference to this block, so the table is still there for its closing
// call when the engine object is already gone. `api` and `loadError` are set in the engine's
// constructor, before a session exists, and only read afterwards; the lock therefore guards
// `lastError` alone.
struct WfpFirewallEngine::Shared {
  WfpApi api;
  ErrorCode loadError = 0;
  mutable std::mutex lock;
  std::string lastError;

  // Keeps the code as the call's answer and, when it is a failure, its text.
  FirewallResult Note(const char *call, DWORD code) {
    // Success leaves the text alone, so an earlier failure stays readable after later calls
    // succeed; only the returned code tells how this call went.
    if (code != ERROR_SUCCESS) {
      char hex[16];
      // Eight digits and the terminator fit the 16 characters: ERROR_INVALID_PARAMETER, 87,
      // becomes "00000057".
      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(code));
      std::lock_guard guard(lock);
      lastError = std::string(call) + ": " + FormatWindowsError(code) + " (0x" + hex + ")";
    }
    return code;
  }
};

namespace {

// Text the engine keeps a pointer to during a call; empty texts are given as none.
wchar_t *TextOrNone(std::wstring &text) {
  // The pointer leads into the caller's string, which must stay alive and unchanged until the
  // engine call returns. The non-const reference keeps temporaries out.
  return text.empty() ? nullptr : text.data();
}

// Takes the braced form, such as {868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}. Empty text fails, so
// callers with an optional key test for empty first.
bool ParseKey(const std::string &text, GUID &key) {
  if (text.empty()) return false;
  std::wstring wide = Widen(text);
  return IIDFromString(wide.c_str(), &key) == S_OK;
}

// RecvAcceptV6 is returned after the switch so that every path yields a key; a layer added to the
// enumeration needs its own case, or it gets this one.
const GUID &LayerKey(FirewallLayer layer) {
  switch (layer) {
    case FirewallLayer::ConnectV4:
      return kWfpLayerConnectV4;
    case FirewallLayer::ConnectV6:
      return kWfpLayerConnectV6;
    case FirewallLayer::RecvAcceptV4:
      return kWfpLayerRecvAcceptV4;
    case FirewallLayer::RecvAcceptV6:
      break;
  }
  return kWfpLayerRecvAcceptV6;
}

// The engine's form of the conditions, with the values it reads through pointers kept
// beside them for the length of the call.
struct Conditions {
  std::vector<FWPM_FILTER_CONDITION0> entries;
  // Only 64-bit values and byte blobs are passed by pointer and need a place here; the 8, 16 and
  // 32-bit values sit inside the entry.
  std::vector<UINT64> wide;
  std::vector<FWP_BYTE_BLOB> blobs;

  // Stops at the first condition it cannot express and leaves the entries half filled, so a false
  // answer means the object must be dropped, as AddFilter does. Meant for one call on a fresh
  // object: a second one could move the vectors that earlier entries point into.
  bool Build(const std::vector<FirewallCondition> &conditions) {
    // Reserved whole first: entries point into these.
    wide.reserve(conditions.size());
    blobs.reserve(conditions.size());
    for (const FirewallCondition &condition : conditions) {
      FWPM_FILTER_CONDITION0 entry{};
      entry.matchType =
          condition.match == FirewallMatch::FlagsAllSet ? FWP_MATCH_FLAGS_ALL_SET : FWP_MATCH_EQUAL;
      const std::uint64_t value = condition.value;
      switch (condition.field) {
        case FirewallField::Flags:
          if (value > 0xFFFFFFFFu) return false;
          entry.fieldKey = kWfpConditionFlags;
          entry.conditionValue.type = FWP_UINT32;
          entry.conditionValue.uint32 = static_cast<UINT32>(value);
          break;
        case FirewallField::IpProtocol:
          if (value > 0xFFu) return false;
          entry.fieldKey = kWfpConditionIpProtocol;
          entry.conditionValue.type = FWP_UINT8;
          entry.conditionValue.uint8 = static_cast<UINT8>(value);
          break;
        case FirewallField::RemotePort:
          // Without the check the cast would keep the low 16 bits only, and 65616 would turn into
          // port 80.
          if (value > 0xFFFFu) return false;
          entry.fieldKey = kWfpConditionIpRemotePort;
          entry.conditionValue.type = FWP_UINT16;
          entry.conditionValue.uint16 = static_cast<UINT16>(value);
          break;
        case FirewallField::LocalInterface:
          entry.fieldKey = kWfpConditionIpLocalInterface;
          entry.conditionValue.type = FWP_UINT64;
          // A condition adds at most one element here, so the reserved room is not exceeded and
          // addresses taken for earlier entries stay valid.
          wide.push_back(value);
          entry.conditionValue.uint64 = &wide.back();
          break;
        case FirewallField::AppId:
          if (condition.blob.empty()) return false;
          entry.fieldKey = kWfpConditionAleAppId;
          entry.conditionValue.type = FWP_BYTE_BLOB_TYPE;
          // The bytes are not copied: the blob points into the caller's condition, which has to
          // live until the filter is added. The const_cast is there because the platform's
          // structure has a non-const pointer.
          blobs.push_back({static_cast<UINT32>(condition.blob.size()),
                           reinterpret_cast<UINT8 *>(const_cast<char *>(condition.blob.data()))});
          entry.conditionValue.byteBlob = &blobs.back();
          break;
      }
      // Flag matching is accepted for the Flags field alone; Flags itself may also be compared for
      // equality.
      if (condition.match == FirewallMatch::FlagsAllSet &&
          condition.field != FirewallField::Flags) {
        return false;
      }
      entries.push_back(entry);
    }
    return true;
  }
};

// Owns the engine handle and closes it on destruction. Structures and texts passed by address are
// locals of the calling method, so they last as long as the call. A key that does not parse is
// answered with ERROR_INVALID_PARAMETER without reaching the engine.
class WfpSession final : public FirewallSession {
 public:
  WfpSession(std::shared_ptr<WfpFirewallEngine::Shared> shared, HANDLE engine)
      : shared_(std::move(shared)), engine_(engine) {}

  // Closing the handle ends a dynamic session, and the engine deletes what it added.
  ~WfpSession() override { shared_->Note("FwpmEngineClose0", shared_->api.engineClose(engine_)); }

  FirewallResult AddProvider(const FirewallProvider &provider) override {
    FWPM_PROVIDER0 entry{};
    if (!ParseKey(provider.key, entry.providerKey)) {
      return shared_->Note("FwpmProviderAdd0", ERROR_INVALID_PARAMETER);
    }
    std::wstring name = Widen(provider.name);
    std::wstring description = Widen(provider.description);
    entry.displayData.name = TextOrNone(name);
    entry.displayData.description = TextOrNone(description);
    entry.flags = provider.persistent ? kWfpProviderFlagPersistent : 0;
    return shared_->Note("FwpmProviderAdd0", shared_->api.providerAdd(engine_, &entry, nullptr));
  }

  FirewallResult AddSublayer(const FirewallSublayer &sublayer) override {
    FWPM_SUBLAYER0 entry{};
    GUID providerKey{};
    // The sublayer's own key is required. An empty provider key means no provider, but one that is
    // present and malformed is an error, not treated as absent.
    if (!ParseKey(sublayer.key, entry.subLayerKey) ||
        (!sublayer.providerKey.empty() && !ParseKey(sublayer.providerKey, providerKey))) {
      return shared_->Note("FwpmSubLayerAdd0", ERROR_INVALID_PARAMETER);
    }
    std::wstring name = Widen(sublayer.name);
    std::wstring description = Widen(sublayer.description);
    entry.displayData.name = TextOrNone(name);
    entry.displayData.description = TextOrNone(description);
    entry.flags = sublayer.persistent ? kWfpSublayerFlagPersistent : 0;
    entry.providerKey = sublayer.providerKey.empty() ? nullptr : &providerKey;
    entry.weight = sublayer.weight;
    return shared_->Note("FwpmSubLayerAdd0", shared_->api.subLayerAdd(engine_, &entry, nullptr));
  }

  // Flags of 0 ask for a read-write transaction. Objects added after this take effect together on
  // commit, or not at all on abort.
  FirewallResult BeginTransaction() override {
    return shared_->Note("FwpmTransactionBegin0", shared_->api.transactionBegin(engine_, 0));
  }

  FirewallResult CommitTransaction() override {
    return shared_->Note("FwpmTransactionCommit0", shared_->api.transactionCommit(engine_));
  }

  FirewallResult AbortTransaction() override {
    return shared_->Note("FwpmTransactionAbort0", shared_->api.transactionAbort(engine_));
  }

  // `id` is written only on success. The filter's own key stays zero, which lets the engine
  // generate one; the id is what DeleteFilterById takes later.
  FirewallResult AddFilter(const FirewallFilter &filter, std::uint64_t &id) override {
    FWPM_FILTER0 entry{};
    GUID providerKey{};
    Conditions conditions;
    if ((!filter.providerKey.empty() && !ParseKey(filter.providerKey, providerKey)) ||
        !ParseKey(filter.sublayerKey, entry.subLayerKey) || !conditions.Build(filter.conditions)) {
      return shared_->Note("FwpmFilterAdd0", ERROR_INVALID_PARAMETER);
    }
    std::wstring name = Widen(filter.name);
    std::wstring description = Widen(filter.description);
    entry.displayData.name = TextOrNone(name);
    entry.displayData.description = TextOrNone(description);
    entry.flags = filter.flags;
    entry.providerKey = filter.providerKey.empty() ? nullptr : &providerKey;
    entry.layerKey = LayerKey(filter.layer);
    // As FWP_UINT8 the weight is a range index from 0 to 15, and the engine picks the final weight
    // within that range.
    entry.weight.type = FWP_UINT8;
    entry.weight.uint8 = filter.weight;
    entry.numFilterConditions = static_cast<UINT32>(conditions.entries.size());
    entry.filterCondition = conditions.entries.empty() ? nullptr : conditions.entries.data();
    // Anything other than Block becomes a permit.
    entry.action.type =
        filter.action == FirewallAction::Block ? FWP_ACTION_BLOCK : FWP_ACTION_PERMIT;
    UINT64 added = 0;
    const DWORD code = shared_->api.filterAdd(engine_, &entry, nullptr, &added);
    if (code == ERROR_SUCCESS) id = added;
    return shared_->Note("FwpmFilterAdd0", code);
  }

  FirewallResult DeleteFilterById(std::uint64_t id) override {
    return shared_->Note("FwpmFilterDeleteById0", shared_->api.filterDeleteById(engine_, id));
  }

  FirewallResult GetAppIdFromFileName(const std::string &path, std::string &appId) override {
    FWP_BYTE_BLOB *blob = nullptr;
    const DWORD code = shared_->api.getAppIdFromFileName(Widen(path).c_str(), &blob);
    if (code == ERROR_SUCCESS && blob != nullptr) {
      appId.assign(reinterpret_cast<const char *>(blob->data), blob->size);
    }
    // The engine allocated the blob, so it goes back through the engine's own free call, and only
    // after its bytes were copied.
    if (blob != nullptr) shared_->api.freeMemory(reinterpret_cast<void **>(&blob));
    if (code == ERROR_SUCCESS && appId.empty()) {
      return shared_->Note("FwpmGetAppIdFromFileName0", ERROR_INVALID_DATA);
    }
    return shared_->Note("FwpmGetAppIdFromFileName0", code);
  }

 private:
  std::shared_ptr<WfpFirewallEngine::Shared> shared_;
  HANDLE engine_;
};

// The pointer type is deduced from the table's field. On failure `call` is untouched and the last
// error of GetProcAddress is left for the caller to read.
template <typename Call>
bool FindCall(HMODULE library, const char *name, Call &call) {
  const FARPROC entry = GetProcAddress(library, name);
  if (entry == nullptr) return false;
  // Through the generic function type, which the compiler lets stand for any other.
  call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(entry));
  return true;
}

}  // namespace

// All or nothing: the calls are gathered in `found` and copied to `api` once the last one is
// there; after a failure `api` holds null pointers.
bool LoadSystemWfpApi(WfpApi &api, ErrorCode &code) {
  api = {};
  HMODULE library = LoadLibraryExW(L"fwpuclnt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    code = GetLastError();
    return false;
  }
  WfpApi found;
  // The chain stops at the first missing name, so no later lookup can replace the error read
  // below.
  if (!FindCall(library, "FwpmEngineOpen0", found.engineOpen) ||
      !FindCall(library, "FwpmEngineClose0", found.engineClose) ||
      !FindCall(library, "FwpmProviderAdd0", found.providerAdd) ||
      !FindCall(library, "FwpmSubLayerAdd0", found.subLayerAdd) ||
      !FindCall(library, "FwpmTransactionBegin0", found.transactionBegin) ||
      !FindCall(library, "FwpmTransactionCommit0", found.transactionCommit) ||
      !FindCall(library, "FwpmTransactionAbort0", found.transactionAbort) ||
      !FindCall(library, "FwpmFilterAdd0", found.filterAdd) ||
      !FindCall(library, "FwpmFilterDeleteById0", found.filterDeleteById) ||
      !FindCall(library, "FwpmGetAppIdFromFileName0", found.getAppIdFromFileName) ||
      !FindCall(library, "FwpmFreeMemory0", found.freeMemory)) {
    // Read before FreeLibrary, which may change the last error.
    code = GetLastError();
    FreeLibrary(library);
    return false;
  }
  api = found;
  return true;
}

WfpFirewallEngine::WfpFirewallEngine(WfpApi api, ErrorCode loadError)
    : shared_(std::make_shared<Shared>()) {
  shared_->api = api;
  shared_->loadError = loadError;
}

WfpFirewallEngine::~WfpFirewallEngine() = default;

FirewallResult WfpFirewallEngine::OpenSession(const std::string &name, bool dynamic,
                                              std::unique_ptr<FirewallSession> &session) {
  // After a failed load the table's pointers are null, so this has to come before any use of them.
  if (shared_->loadError != 0) return shared_->Note("LoadLibraryExW", shared_->loadError);
  FWPM_SESSION0 entry{};
  std::wstring wideName = Widen(name);
  entry.displayData.name = TextOrNone(wideName);
  entry.flags = dynamic ? kWfpSessionFlagDynamic : 0;
  HANDLE engine = nullptr;
  const DWORD code =
      shared_->api.engineOpen(nullptr, RPC_C_AUTHN_DEFAULT, nullptr, &entry, &engine);
  if (code == ERROR_SUCCESS) session = std::make_unique<WfpSession>(shared_, engine);
  return shared_->Note("FwpmEngineOpen0", code);
}

// Returns a copy made under the lock, since sessions on other threads may replace the text. It is
// empty until the first failure.
std::string WfpFirewallEngine::LastError() const {
  std::lock_guard guard(shared_->lock);
  return shared_->lastError;
}

namespace {

// Guards `chosenApi`; while that is empty, engines are made over the system's table.
std::mutex chosenLock;
std::optional<WfpApi> chosenApi;

}  // namespace

// Engines already made keep their own copy of the table, so this affects only those created
// afterwards.
void UseWfpApi(const WfpApi &api) {
  std::lock_guard guard(chosenLock);
  chosenApi = api;
}

}  // namespace win32

std::shared_ptr<FirewallEngine> CreateSystemFirewallEngine() {
  {
    // The inner block releases the lock before the system library is loaded.
    std::lock_guard guard(win32::chosenLock);
    if (win32::chosenApi) return std::make_shared<win32::WfpFirewallEngine>(*win32::chosenApi);
  }
  win32::WfpApi api;
  ErrorCode code = 0;
  // A failure must not carry code 0: the engine would take it for a successful load, and
  // OpenSession would call through a null pointer.
  if (!win32::LoadSystemWfpApi(api, code) && code == 0) code = InputOutputErrorCode();
  return std::make_shared<win32::WfpFirewallEngine>(api, code);
}

}  // namespace corvane::native
