#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>

#include "native/interface_dns.h"

namespace corvane::native::win32 {

// The resolver settings record of version 1, laid out as the system documents it.
struct DnsInterfaceSettingsRecord {
  ULONG Version;
  ULONG64 Flags;
  PWSTR Domain;
  PWSTR NameServer;
  PWSTR SearchList;
  ULONG RegistrationEnabled;
  ULONG RegisterAdapterName;
  ULONG EnableLLMNR;
  ULONG QueryAdapterName;
  PWSTR ProfileNameServer;
};

// The calls behind the interface resolvers, one member each, so tests can record them.
struct DnsApi {
  std::function<DWORD(NET_IFINDEX index, NET_LUID &luid)> convertInterfaceIndexToLuid;
  std::function<DWORD(const NET_LUID &luid, GUID &guid)> convertInterfaceLuidToGuid;
  // Empty where the system has no SetInterfaceDnsSettings (before Windows 10 2004, Wine).
  std::function<DWORD(const GUID &guid, const DnsInterfaceSettingsRecord &settings)>
      setInterfaceDnsSettings;
  // Writes the interface's NameServer value under its Tcpip key: what the resolver reads
  // where the call above is missing. The key must exist already.
  std::function<DWORD(const std::wstring &interfaceKey, const std::wstring &nameServer)>
      setTcpipNameServer;
};

DnsApi SystemDnsApi();

std::unique_ptr<InterfaceDns> CreateIpHelperInterfaceDns(DnsApi api);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", and back; false for anything else.
std::string GuidText(const GUID &guid);
bool ParseGuidText(const std::string &text, GUID &guid);

// The interface's key below HKEY_LOCAL_MACHINE.
std::wstring TcpipInterfaceKey(const GUID &guid);

}  // namespace corvane::native::win32
