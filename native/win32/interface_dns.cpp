/*
 * Translates an interface index to a LUID and a LUID to GUID text, and sets the DNS servers of the
 * interface that such a text names. The class reaches Windows through the callables in its DnsApi,
 * which SystemDnsApi fills with the real functions and another caller may fill differently.
 * Settings go to SetInterfaceDnsSettings where the system exports it, and otherwise to the
 * interface's registry key. The methods return Windows error codes, and the two conversions write
 * their output only on success.
 */
#include "native/interface_dns.h"

#include "native/win32/dns_api.h"
#include "native/win32/system_entry.h"
#include "native/win32/wide_text.h"
#include "native/wintun.h"

namespace corvane::native {
namespace win32 {
namespace {

using SetInterfaceDnsSettingsEntry = DWORD(WINAPI *)(GUID, const DnsInterfaceSettingsRecord *);

class IpHelperInterfaceDns final : public InterfaceDns {
 public:
  explicit IpHelperInterfaceDns(DnsApi api) : api_(std::move(api)) {}

  ErrorCode ConvertInterfaceIndexToLuid(std::uint32_t index, std::uint64_t &luid) override {
    NET_LUID found{};
    const DWORD result = api_.convertInterfaceIndexToLuid(index, found);
    if (result == NO_ERROR) luid = found.Value;
    return result;
  }

  ErrorCode ConvertInterfaceLuidToGuid(std::uint64_t luid, std::string &guid) override {
    NET_LUID from{};
    from.Value = luid;
    GUID found{};
    const DWORD result = api_.convertInterfaceLuidToGuid(from, found);
    if (result == NO_ERROR) guid = GuidText(found);
    return result;
  }

  ErrorCode SetInterfaceDnsSettings(const std::string &guid,
                                    const DnsInterfaceSettings &settings) override {
    GUID target{};
    if (!ParseGuidText(guid, target)) return ERROR_INVALID_PARAMETER;
    // The record below holds bare pointers into these strings, so they must stay alive and
    // unchanged until the call returns.
    std::wstring nameServer = Widen(settings.nameServer);
    std::wstring domain = Widen(settings.domain);
    std::wstring searchList = Widen(settings.searchList);
    if (api_.setInterfaceDnsSettings) {
      DnsInterfaceSettingsRecord record{};
      record.Version = settings.version;
      record.Flags = settings.flags;
      // An empty server list is still passed as an empty string, whereas an empty domain or search
      // list is passed as null.
      record.NameServer = nameServer.data();
      record.Domain = domain.empty() ? nullptr : domain.data();
      record.SearchList = searchList.empty() ? nullptr : searchList.data();
      return api_.setInterfaceDnsSettings(target, record);
    }
    // The older systems' place holds the servers only.
    if (settings.flags != kDnsSettingNameServer) return ERROR_NOT_SUPPORTED;
    // Reached only when the name server flag is the sole one set, so no domain or search list is
    // silently dropped.
    return api_.setTcpipNameServer(TcpipInterfaceKey(target), nameServer);
  }

 private:
  DnsApi api_;
};

}  // namespace

// Leaves setInterfaceDnsSettings empty when the system does not export the function;
// SetInterfaceDnsSettings tests for that to choose the registry instead.
DnsApi SystemDnsApi() {
  DnsApi api;
  api.convertInterfaceIndexToLuid = [](NET_IFINDEX index, NET_LUID &luid) -> DWORD {
    return ::ConvertInterfaceIndexToLuid(index, &luid);
  };
  api.convertInterfaceLuidToGuid = [](const NET_LUID &luid, GUID &guid) -> DWORD {
    return ::ConvertInterfaceLuidToGuid(&luid, &guid);
  };
  // Looked up at run time rather than linked, since a missing import would keep the program from
  // loading on older systems.
  if (auto entry = reinterpret_cast<SetInterfaceDnsSettingsEntry>(
          FindSystemEntry(L"iphlpapi.dll", "SetInterfaceDnsSettings"))) {
    api.setInterfaceDnsSettings = [entry](const GUID &guid,
                                          const DnsInterfaceSettingsRecord &settings) -> DWORD {
      return entry(guid, &settings);
    };
  }
  api.setTcpipNameServer = [](const std::wstring &interfaceKey,
                              const std::wstring &nameServer) -> DWORD {
    HKEY key = nullptr;
    LSTATUS result =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, interfaceKey.c_str(), 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
    result = RegSetValueExW(key, L"NameServer", 0, REG_SZ,
                            reinterpret_cast<const BYTE *>(nameServer.c_str()),
                            static_cast<DWORD>((nameServer.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return static_cast<DWORD>(result);
  };
  return api;
}

std::unique_ptr<InterfaceDns> CreateIpHelperInterfaceDns(DnsApi api) {
  return std::make_unique<IpHelperInterfaceDns>(std::move(api));
}

// Writes the three integer fields most significant byte first, so Data1 of 0x01020304 gives the
// bytes 01 02 03 04. Copying the structure's memory would reverse them on a little-endian machine.
std::string GuidText(const GUID &guid) {
  AdapterGuid bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<std::uint8_t>(guid.Data2);
  bytes[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<std::uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
  return AdapterGuidText(bytes);
}

// The inverse of GuidText, with the same byte order. When the text does not parse, guid is left as
// it was.
bool ParseGuidText(const std::string &text, GUID &guid) {
  AdapterGuid bytes{};
  if (!ParseAdapterGuid(text, bytes)) return false;
  // Each byte is widened before the shift because it would otherwise be promoted to a signed int,
  // which 0x80 shifted by 24 overflows.
  guid.Data1 = static_cast<unsigned long>(bytes[0]) << 24 |
               static_cast<unsigned long>(bytes[1]) << 16 |
               static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<unsigned short>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<unsigned short>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return true;
}

// The path is relative to HKEY_LOCAL_MACHINE, under which setTcpipNameServer opens it.
std::wstring TcpipInterfaceKey(const GUID &guid) {
  return L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
         Widen(GuidText(guid));
}

}  // namespace win32

// The adapter table is not used here, as the answers come from the system itself.
std::unique_ptr<InterfaceDns> CreateSystemInterfaceDns(std::shared_ptr<AdapterTable>) {
  return win32::CreateIpHelperInterfaceDns(win32::SystemDnsApi());
}

}  // namespace corvane::native
