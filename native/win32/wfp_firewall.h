#pragma once

#include <windows.h>

#include <fwpmu.h>

#include <memory>
#include <string>

#include "native/error_text.h"
#include "native/firewall_engine.h"

namespace corvane::native::win32 {

// Keys and flags of the filtering engine that the toolchain's headers leave out, as the
// platform documents them.
inline constexpr GUID kWfpLayerConnectV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
inline constexpr GUID kWfpLayerConnectV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
inline constexpr GUID kWfpLayerRecvAcceptV4 = {
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
inline constexpr GUID kWfpLayerRecvAcceptV6 = {
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
inline constexpr GUID kWfpConditionFlags = {
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
inline constexpr GUID kWfpConditionIpProtocol = {
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
inline constexpr GUID kWfpConditionIpRemotePort = {
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
inline constexpr GUID kWfpConditionIpLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
inline constexpr GUID kWfpConditionAleAppId = {
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
inline constexpr UINT32 kWfpSessionFlagDynamic = 0x00000001;
inline constexpr UINT32 kWfpProviderFlagPersistent = 0x00000001;
inline constexpr UINT16 kWfpSublayerFlagPersistent = 0x0001;

// The calls of fwpuclnt.dll the firewall makes. Held as a table so that tests can stand in
// for the engine, which Wine does not have.
struct WfpApi {
  DWORD(WINAPI *engineOpen)
  (const wchar_t *serverName, UINT32 authnService, SEC_WINNT_AUTH_IDENTITY_W *authIdentity,
   const FWPM_SESSION0 *session, HANDLE *engine) = nullptr;
  DWORD(WINAPI *engineClose)(HANDLE engine) = nullptr;
  DWORD(WINAPI *providerAdd)
  (HANDLE engine, const FWPM_PROVIDER0 *provider, PSECURITY_DESCRIPTOR sd) = nullptr;
  DWORD(WINAPI *subLayerAdd)
  (HANDLE engine, const FWPM_SUBLAYER0 *subLayer, PSECURITY_DESCRIPTOR sd) = nullptr;
  DWORD(WINAPI *transactionBegin)(HANDLE engine, UINT32 flags) = nullptr;
  DWORD(WINAPI *transactionCommit)(HANDLE engine) = nullptr;
  DWORD(WINAPI *transactionAbort)(HANDLE engine) = nullptr;
  DWORD(WINAPI *filterAdd)
  (HANDLE engine, const FWPM_FILTER0 *filter, PSECURITY_DESCRIPTOR sd, UINT64 *id) = nullptr;
  DWORD(WINAPI *filterDeleteById)(HANDLE engine, UINT64 id) = nullptr;
  DWORD(WINAPI *getAppIdFromFileName)(const wchar_t *fileName, FWP_BYTE_BLOB **appId) = nullptr;
  void(WINAPI *freeMemory)(void **p) = nullptr;
};

// The table from fwpuclnt.dll in the system folder, never one found elsewhere. The module
// stays loaded with the process. Fails with the Win32 code when the library or one of its
// calls is missing.
bool LoadSystemWfpApi(WfpApi &api, ErrorCode &code);

// The table CreateSystemFirewallEngine makes its engines over: the system's, unless a program
// chose another before its first engine. For test programs only; the product never chooses.
void UseWfpApi(const WfpApi &api);

// The filtering engine on the Windows Filtering Platform: each session is one engine handle
// (dynamic sessions take their objects with them when the handle closes), and every call
// answers the engine's own result code.
class WfpFirewallEngine final : public FirewallEngine {
 public:
  // With `loadError` set, the table could not be had and every session fails with it.
  explicit WfpFirewallEngine(WfpApi api, ErrorCode loadError = 0);
  ~WfpFirewallEngine() override;

  FirewallResult OpenSession(const std::string &name, bool dynamic,
                             std::unique_ptr<FirewallSession> &session) override;

  // The last call the engine refused: its name, the system's text for the code and the code.
  std::string LastError() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvane::native::win32
