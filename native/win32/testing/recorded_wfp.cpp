#include "native/win32/testing/recorded_wfp.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "native/win32/wide_text.h"

namespace corvane::native::win32::recorded_wfp {
namespace {

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

std::wstring Text(const wchar_t *text) {
  return text != nullptr ? text : L"";
}

Owned Describe(HANDLE engine, const GUID &key, const FWPM_DISPLAY_DATA0 &display, UINT32 flags) {
  Owned owned;
  owned.key = key;
  owned.owner = engine;
  owned.name = Text(display.name);
  owned.hasDescription = display.description != nullptr;
  owned.description = Text(display.description);
  owned.flags = flags;
  return owned;
}

Condition Decode(const FWPM_FILTER_CONDITION0 &entry) {
  Condition condition;
  condition.field = entry.fieldKey;
  condition.match = entry.matchType;
  condition.type = entry.conditionValue.type;
  switch (entry.conditionValue.type) {
    case FWP_UINT8:
      condition.value = entry.conditionValue.uint8;
      break;
    case FWP_UINT16:
      condition.value = entry.conditionValue.uint16;
      break;
    case FWP_UINT32:
      condition.value = entry.conditionValue.uint32;
      break;
    case FWP_UINT64:
      condition.value = *entry.conditionValue.uint64;
      break;
    case FWP_BYTE_BLOB_TYPE:
      condition.blob.assign(reinterpret_cast<const char *>(entry.conditionValue.byteBlob->data),
                            entry.conditionValue.byteBlob->size);
      break;
    default:
      break;
  }
  return condition;
}

}  // namespace

void PrintTo(const Filter &filter, std::ostream *out) {
  *out << Narrow(filter.name) << " layer " << std::hex << filter.layer.Data1 << " action "
       << filter.action << " weight " << std::dec << int{filter.weight} << " conditions "
       << filter.conditions.size();
}

std::string AppIdOf(const std::string &path) {
  const std::wstring lower = Lower(Widen(path));
  return std::string(reinterpret_cast<const char *>(lower.data()), lower.size() * sizeof(wchar_t));
}

RecordedWfp &RecordedWfp::Get() {
  static RecordedWfp wfp;
  return wfp;
}

void RecordedWfp::Reset() {
  std::lock_guard guard(lock);
  calls.clear();
  failures.clear();
  openAnswer = ERROR_SUCCESS;
  sessions.clear();
  closed.clear();
  providers.clear();
  sublayers.clear();
  filters.clear();
  committedCounts.clear();
  blobsOut = 0;
}

WfpApi RecordedWfp::Table() {
  WfpApi api;
  api.engineOpen = &EngineOpen;
  api.engineClose = &EngineClose;
  api.providerAdd = &ProviderAdd;
  api.subLayerAdd = &SubLayerAdd;
  api.transactionBegin = &TransactionBegin;
  api.transactionCommit = &TransactionCommit;
  api.transactionAbort = &TransactionAbort;
  api.filterAdd = &FilterAdd;
  api.filterDeleteById = &FilterDeleteById;
  api.getAppIdFromFileName = &GetAppId;
  api.freeMemory = &FreeMemory;
  return api;
}

// The call answers `code` once, after `skip` calls of it that went through.
void RecordedWfp::FailCall(const std::string &call, DWORD code, int skip) {
  std::lock_guard guard(lock);
  failures[call] = {skip, code};
}

std::vector<Filter> RecordedWfp::Filters() {
  std::lock_guard guard(lock);
  std::vector<Filter> list;
  for (const auto &[id, stored] : filters) list.push_back(stored.filter);
  return list;
}

// Under the lock: notes the call; the answer of an injected failure, if one is due.
std::optional<DWORD> RecordedWfp::Enter(const char *call) {
  calls.emplace_back(call);
  auto failure = failures.find(call);
  if (failure == failures.end()) return std::nullopt;
  if (failure->second.first-- > 0) return std::nullopt;
  const DWORD code = failure->second.second;
  failures.erase(failure);
  return code;
}

DWORD WINAPI RecordedWfp::EngineOpen(const wchar_t *server, UINT32 authn,
                                     SEC_WINNT_AUTH_IDENTITY_W *identity,
                                     const FWPM_SESSION0 *session, HANDLE *engine) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmEngineOpen0")) return *failure;
  if (wfp.openAnswer != ERROR_SUCCESS) return wfp.openAnswer;
  SessionRecord record;
  record.plainLocal = server == nullptr && identity == nullptr;
  record.authn = authn;
  if (session != nullptr) {
    record.name = Text(session->displayData.name);
    record.flags = session->flags;
  }
  *engine = reinterpret_cast<HANDLE>(wfp.nextHandle++);
  wfp.sessions[*engine] = record;
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::EngineClose(HANDLE engine) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  wfp.Enter("FwpmEngineClose0");
  auto session = wfp.sessions.find(engine);
  if (session == wfp.sessions.end()) return ERROR_INVALID_HANDLE;
  if (session->second.inTransaction) wfp.filters = session->second.before;
  if (session->second.flags & kWfpSessionFlagDynamic) {
    std::erase_if(wfp.filters, [&](const auto &entry) { return entry.second.owner == engine; });
    std::erase_if(wfp.providers, [&](const Owned &owned) { return owned.owner == engine; });
    std::erase_if(wfp.sublayers, [&](const Owned &owned) { return owned.owner == engine; });
  }
  wfp.closed.push_back(session->second);
  wfp.sessions.erase(session);
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::ProviderAdd(HANDLE engine, const FWPM_PROVIDER0 *provider,
                                      PSECURITY_DESCRIPTOR) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmProviderAdd0")) return *failure;
  if (!wfp.sessions.contains(engine)) return ERROR_INVALID_HANDLE;
  if (provider->serviceName != nullptr || provider->providerData.size != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  for (const Owned &owned : wfp.providers) {
    if (owned.key == provider->providerKey) return FWP_E_ALREADY_EXISTS;
  }
  wfp.providers.push_back(
      Describe(engine, provider->providerKey, provider->displayData, provider->flags));
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::SubLayerAdd(HANDLE engine, const FWPM_SUBLAYER0 *sublayer,
                                      PSECURITY_DESCRIPTOR) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmSubLayerAdd0")) return *failure;
  if (!wfp.sessions.contains(engine)) return ERROR_INVALID_HANDLE;
  for (const Owned &owned : wfp.sublayers) {
    if (owned.key == sublayer->subLayerKey) return FWP_E_ALREADY_EXISTS;
  }
  Owned owned = Describe(engine, sublayer->subLayerKey, sublayer->displayData, sublayer->flags);
  if (sublayer->providerKey != nullptr) owned.provider = *sublayer->providerKey;
  owned.weight = sublayer->weight;
  wfp.sublayers.push_back(owned);
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::TransactionBegin(HANDLE engine, UINT32) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmTransactionBegin0")) return *failure;
  auto session = wfp.sessions.find(engine);
  if (session == wfp.sessions.end()) return ERROR_INVALID_HANDLE;
  if (session->second.inTransaction) return FWP_E_TXN_IN_PROGRESS;
  session->second.inTransaction = true;
  session->second.before = wfp.filters;
  return ERROR_SUCCESS;
}

// Commits keep what the transaction did; aborts put back what stood when it began.
DWORD RecordedWfp::EndTransaction(HANDLE engine, const char *call, bool commit) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter(call)) return *failure;
  auto session = wfp.sessions.find(engine);
  if (session == wfp.sessions.end()) return ERROR_INVALID_HANDLE;
  if (!session->second.inTransaction) return FWP_E_NO_TXN_IN_PROGRESS;
  session->second.inTransaction = false;
  if (commit) {
    wfp.committedCounts.push_back(wfp.filters.size());
  } else {
    wfp.filters = session->second.before;
  }
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::TransactionCommit(HANDLE engine) {
  return EndTransaction(engine, "FwpmTransactionCommit0", true);
}

DWORD WINAPI RecordedWfp::TransactionAbort(HANDLE engine) {
  return EndTransaction(engine, "FwpmTransactionAbort0", false);
}

DWORD WINAPI RecordedWfp::FilterAdd(HANDLE engine, const FWPM_FILTER0 *filter, PSECURITY_DESCRIPTOR,
                                    UINT64 *id) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmFilterAdd0")) return *failure;
  if (!wfp.sessions.contains(engine)) return ERROR_INVALID_HANDLE;
  const bool sublayerKnown =
      std::any_of(wfp.sublayers.begin(), wfp.sublayers.end(),
                  [&](const Owned &owned) { return owned.key == filter->subLayerKey; });
  if (!sublayerKnown) return FWP_E_SUBLAYER_NOT_FOUND;
  Stored stored;
  stored.owner = engine;
  stored.filter.name = Text(filter->displayData.name);
  stored.hasDescription = filter->displayData.description != nullptr;
  stored.flags = filter->flags;
  if (filter->providerKey != nullptr) stored.provider = *filter->providerKey;
  stored.sublayer = filter->subLayerKey;
  stored.filter.layer = filter->layerKey;
  stored.weightType = filter->weight.type;
  stored.filter.weight = filter->weight.uint8;
  stored.filter.action = filter->action.type;
  for (UINT32 i = 0; i < filter->numFilterConditions; ++i) {
    stored.filter.conditions.push_back(Decode(filter->filterCondition[i]));
  }
  *id = wfp.nextId++;
  wfp.filters[*id] = stored;
  return ERROR_SUCCESS;
}

DWORD WINAPI RecordedWfp::FilterDeleteById(HANDLE engine, UINT64 id) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmFilterDeleteById0")) return *failure;
  if (!wfp.sessions.contains(engine)) return ERROR_INVALID_HANDLE;
  return wfp.filters.erase(id) == 1 ? ERROR_SUCCESS : FWP_E_FILTER_NOT_FOUND;
}

// The identity of a file that exists: its path in lower case, as UTF-16 bytes.
DWORD WINAPI RecordedWfp::GetAppId(const wchar_t *fileName, FWP_BYTE_BLOB **appId) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  if (auto failure = wfp.Enter("FwpmGetAppIdFromFileName0")) return *failure;
  if (GetFileAttributesW(fileName) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  const std::wstring lower = Lower(fileName);
  auto *blob = new FWP_BYTE_BLOB;
  blob->size = static_cast<UINT32>(lower.size() * sizeof(wchar_t));
  blob->data = new UINT8[blob->size];
  std::memcpy(blob->data, lower.data(), blob->size);
  *appId = blob;
  ++wfp.blobsOut;
  return ERROR_SUCCESS;
}

void WINAPI RecordedWfp::FreeMemory(void **p) {
  RecordedWfp &wfp = Get();
  std::lock_guard guard(wfp.lock);
  auto *blob = static_cast<FWP_BYTE_BLOB *>(*p);
  delete[] blob->data;
  delete blob;
  *p = nullptr;
  --wfp.blobsOut;
}

}  // namespace corvane::native::win32::recorded_wfp
