#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "native/win32/wfp_firewall.h"

namespace corvane::native::win32::recorded_wfp {

struct Condition {
  GUID field{};
  FWP_MATCH_TYPE match = FWP_MATCH_EQUAL;
  FWP_DATA_TYPE type = FWP_EMPTY;
  UINT64 value = 0;
  std::string blob;
  bool operator==(const Condition &) const = default;
};

struct Filter {
  std::wstring name;
  GUID layer{};
  UINT32 action = 0;
  UINT8 weight = 0;
  std::vector<Condition> conditions;
  bool operator==(const Filter &) const = default;
};

void PrintTo(const Filter &filter, std::ostream *out);

// What the engine was given for a filter, beyond the parts every case compares.
struct Stored {
  Filter filter;
  HANDLE owner = nullptr;
  bool hasDescription = false;
  UINT32 flags = 0;
  std::optional<GUID> provider;
  GUID sublayer{};
  FWP_DATA_TYPE weightType = FWP_EMPTY;
};

struct Owned {
  GUID key{};
  HANDLE owner = nullptr;
  std::wstring name;
  bool hasDescription = false;
  std::wstring description;
  UINT32 flags = 0;
  std::optional<GUID> provider;
  UINT16 weight = 0;
};

struct SessionRecord {
  std::wstring name;
  UINT32 flags = 0;
  UINT32 authn = 0;
  bool plainLocal = false;  // no server name, no identity
  bool inTransaction = false;
  std::map<UINT64, Stored> before;  // the filters when the transaction began
};

// The identity the recorded engine gives a file: its path in lower case, as UTF-16 bytes.
std::string AppIdOf(const std::string &path);

// The filtering engine as the table's calls see it: sessions, a provider and sublayer per
// key, filters by id, transactions that commit or roll back, and dynamic sessions whose
// objects go when their handle closes. The calls are plain functions, so it is one for the
// process, and what it holds lives as long as the process.
class RecordedWfp {
 public:
  static RecordedWfp &Get();

  void Reset();

  static WfpApi Table();

  // The call answers `code` once, after `skip` calls of it that went through.
  void FailCall(const std::string &call, DWORD code, int skip = 0);

  std::vector<Filter> Filters();

  std::mutex lock;
  std::vector<std::string> calls;
  std::map<std::string, std::pair<int, DWORD>> failures;
  DWORD openAnswer = ERROR_SUCCESS;
  UINT64 nextHandle = 0x100;
  UINT64 nextId = 1;
  std::map<HANDLE, SessionRecord> sessions;
  std::vector<SessionRecord> closed;
  std::vector<Owned> providers;
  std::vector<Owned> sublayers;
  std::map<UINT64, Stored> filters;
  // Filter counts after each commit.
  std::vector<std::size_t> committedCounts;
  int blobsOut = 0;

 private:
  RecordedWfp() = default;

  // Under the lock: notes the call; the answer of an injected failure, if one is due.
  std::optional<DWORD> Enter(const char *call);

  static DWORD WINAPI EngineOpen(const wchar_t *server, UINT32 authn,
                                 SEC_WINNT_AUTH_IDENTITY_W *identity, const FWPM_SESSION0 *session,
                                 HANDLE *engine);
  static DWORD WINAPI EngineClose(HANDLE engine);
  static DWORD WINAPI ProviderAdd(HANDLE engine, const FWPM_PROVIDER0 *provider,
                                  PSECURITY_DESCRIPTOR);
  static DWORD WINAPI SubLayerAdd(HANDLE engine, const FWPM_SUBLAYER0 *sublayer,
                                  PSECURITY_DESCRIPTOR);
  static DWORD WINAPI TransactionBegin(HANDLE engine, UINT32);
  static DWORD EndTransaction(HANDLE engine, const char *call, bool commit);
  static DWORD WINAPI TransactionCommit(HANDLE engine);
  static DWORD WINAPI TransactionAbort(HANDLE engine);
  static DWORD WINAPI FilterAdd(HANDLE engine, const FWPM_FILTER0 *filter, PSECURITY_DESCRIPTOR,
                                UINT64 *id);
  static DWORD WINAPI FilterDeleteById(HANDLE engine, UINT64 id);
  static DWORD WINAPI GetAppId(const wchar_t *fileName, FWP_BYTE_BLOB **appId);
  static void WINAPI FreeMemory(void **p);
};

}  // namespace corvane::native::win32::recorded_wfp
