#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <optional>

#include "native/network_interfaces.h"
#include "native/route_table.h"
#include "native/win32/dns_api.h"
#include "native/win32/wide_text.h"

namespace corvane::native::win32 {
namespace {

constexpr char kTunnelGuid[] = "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}";

// What reached the resolver calls, as the system would have been handed it.
struct RecordedDns {
  struct Setting {
    GUID guid;
    ULONG version;
    ULONG64 flags;
    std::optional<std::wstring> nameServer, domain, searchList;
    ULONG otherFields;
  };
  std::vector<Setting> settings;
  std::vector<std::pair<std::wstring, std::wstring>> tcpipWrites;
  DWORD indexResult = NO_ERROR;
  DWORD guidResult = NO_ERROR;

  static std::optional<std::wstring> Text(PWSTR text) {
    return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
  }

  DnsApi Api(bool withSettingsCall) {
    DnsApi api;
    api.convertInterfaceIndexToLuid = [this](NET_IFINDEX index, NET_LUID &luid) -> DWORD {
      luid.Value = 0x0006000000000000ull | index;
      return indexResult;
    };
    api.convertInterfaceLuidToGuid = [this](const NET_LUID &, GUID &guid) -> DWORD {
      EXPECT_TRUE(ParseGuidText(kTunnelGuid, guid));
      return guidResult;
    };
    if (withSettingsCall) {
      api.setInterfaceDnsSettings = [this](const GUID &guid,
                                           const DnsInterfaceSettingsRecord &record) -> DWORD {
        settings.push_back({guid, record.Version, record.Flags, Text(record.NameServer),
                            Text(record.Domain), Text(record.SearchList),
                            record.RegistrationEnabled | record.RegisterAdapterName |
                                record.EnableLLMNR | record.QueryAdapterName |
                                (record.ProfileNameServer != nullptr ? 1u : 0u)});
        return NO_ERROR;
      };
    }
    api.setTcpipNameServer = [this](const std::wstring &key, const std::wstring &servers) {
      tcpipWrites.emplace_back(key, servers);
      return static_cast<DWORD>(NO_ERROR);
    };
    return api;
  }
};

DnsInterfaceSettings NameServers(const char *servers) {
  DnsInterfaceSettings settings;
  settings.flags = kDnsSettingNameServer;
  settings.nameServer = servers;
  return settings;
}

// The tunnel's resolvers as the service sets them: index to LUID to the interface's GUID,
// then the servers alone in a version 1 record for that GUID.
TEST(Win32InterfaceDnsTest, TheServersAreSetOnTheInterfacesGuid) {
  RecordedDns system;
  auto dns = CreateIpHelperInterfaceDns(system.Api(true));
  std::uint64_t luid = 0;
  ASSERT_EQ(dns->ConvertInterfaceIndexToLuid(17, luid), 0u);
  EXPECT_EQ(luid, 0x0006000000000011ull);
  std::string guid;
  ASSERT_EQ(dns->ConvertInterfaceLuidToGuid(luid, guid), 0u);
  EXPECT_EQ(guid, kTunnelGuid);

  ASSERT_EQ(dns->SetInterfaceDnsSettings(guid, NameServers("10.64.0.1,10.64.0.2")), 0u);
  ASSERT_EQ(system.settings.size(), 1u);
  const RecordedDns::Setting &set = system.settings[0];
  EXPECT_EQ(GuidText(set.guid), kTunnelGuid);
  EXPECT_EQ(set.version, 1u);
  EXPECT_EQ(set.flags, 0x2u);
  EXPECT_EQ(set.nameServer, L"10.64.0.1,10.64.0.2");
  EXPECT_FALSE(set.domain.has_value());
  EXPECT_FALSE(set.searchList.has_value());
  EXPECT_EQ(set.otherFields, 0u);
  EXPECT_TRUE(system.tcpipWrites.empty());
}

// Without the call (Wine, Windows before 10 2004) the servers go to the interface's NameServer
// value, which holds servers only: another setting is refused, not half applied.
TEST(Win32InterfaceDnsTest, WithoutTheCallTheServersGoToTheInterfacesTcpipKey) {
  RecordedDns system;
  auto dns = CreateIpHelperInterfaceDns(system.Api(false));
  ASSERT_EQ(dns->SetInterfaceDnsSettings(kTunnelGuid, NameServers("10.64.0.1")), 0u);
  ASSERT_EQ(system.tcpipWrites.size(), 1u);
  EXPECT_EQ(system.tcpipWrites[0].first,
            L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\"
            L"{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}");
  EXPECT_EQ(system.tcpipWrites[0].second, L"10.64.0.1");

  // DNS_SETTING_IPV6 (the servers would be IPv6 ones) and DNS_SETTING_DOMAIN.
  for (std::uint64_t other : {0x1u, 0x20u}) {
    DnsInterfaceSettings more = NameServers("10.64.0.1");
    more.flags |= other;
    more.domain = "corp.example";
    EXPECT_EQ(dns->SetInterfaceDnsSettings(kTunnelGuid, more),
              static_cast<ErrorCode>(ERROR_NOT_SUPPORTED))
        << other;
  }
  EXPECT_EQ(system.tcpipWrites.size(), 1u);
}

// The identity names a registry key in the fallback: only a GUID is taken, so no text can
// reach another key; the conversions' own failures come back as the system gave them.
TEST(Win32InterfaceDnsTest, OnlyAGuidNamesAnInterfaceAndFailuresKeepTheirCodes) {
  for (bool withCall : {true, false}) {
    SCOPED_TRACE(withCall ? "with the call" : "through the Tcpip key");
    RecordedDns system;
    auto dns = CreateIpHelperInterfaceDns(system.Api(withCall));
    for (const char *bad : {"", "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}\\..\\Tcpip",
                            "..\\..\\Services\\Dnscache", "868F3E2A-8F9A-4FD2-A4EF-34CD1609A772"}) {
      EXPECT_EQ(dns->SetInterfaceDnsSettings(bad, NameServers("10.64.0.1")),
                static_cast<ErrorCode>(ERROR_INVALID_PARAMETER))
          << bad;
    }
    EXPECT_TRUE(system.settings.empty());
    EXPECT_TRUE(system.tcpipWrites.empty());

    system.indexResult = ERROR_FILE_NOT_FOUND;
    system.guidResult = ERROR_INVALID_PARAMETER;
    std::uint64_t luid = 7;
    std::string guid = "kept";
    EXPECT_EQ(dns->ConvertInterfaceIndexToLuid(3, luid),
              static_cast<ErrorCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(luid, 7u);
    EXPECT_EQ(dns->ConvertInterfaceLuidToGuid(luid, guid),
              static_cast<ErrorCode>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(guid, "kept");
  }
}

// Our GUID text is the system's own (StringFromGUID2), and reads back to the same GUID.
TEST(Win32InterfaceDnsTest, GuidTextIsTheSystemsForm) {
  for (const char *text : {kTunnelGuid, "{00112233-4455-6677-8899-AABBCCDDEEFF}"}) {
    SCOPED_TRACE(text);
    GUID guid{};
    ASSERT_TRUE(ParseGuidText(text, guid));
    wchar_t system[40] = {};
    ASSERT_GT(StringFromGUID2(guid, system, 40), 0);
    EXPECT_EQ(Narrow(system), text);
    EXPECT_EQ(GuidText(guid), text);
  }
}

// The real calls under Wine as on Windows: the loopback interface's index leads to its GUID.
// The fallback opens the interface's key and never makes one, so an interface the system does
// not have gets nothing written.
TEST(Win32InterfaceDnsTest, TheSystemNamesItsInterfacesAndWritesNoKeyOfItsOwn) {
  const auto rows = CreateSystemNetworkInterfaces()->ListInterfaces();
  const auto loopback = std::find_if(rows.begin(), rows.end(), [](const NetworkInterface &row) {
    return row.type == kIfTypeSoftwareLoopback;
  });
  ASSERT_NE(loopback, rows.end());
  auto dns = CreateSystemInterfaceDns(nullptr);
  std::uint64_t luid = 0;
  ASSERT_EQ(dns->ConvertInterfaceIndexToLuid(loopback->index, luid), 0u);
  EXPECT_EQ(luid, loopback->luid);
  std::string guid;
  ASSERT_EQ(dns->ConvertInterfaceLuidToGuid(luid, guid), 0u);
  GUID parsed{};
  EXPECT_TRUE(ParseGuidText(guid, parsed)) << guid;

  const DnsApi api = SystemDnsApi();
  GUID absent{};
  ASSERT_TRUE(ParseGuidText("{0C0A7E57-0000-4000-8000-00000000C0DE}", absent));
  EXPECT_EQ(api.setTcpipNameServer(TcpipInterfaceKey(absent), L"10.64.0.1"),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TcpipInterfaceKey(absent).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
}

// The call is found by name; Windows 10 2004 and later have it.
TEST(Win32InterfaceDnsTest, TheSystemHasTheInterfaceDnsCall) {
  if (!SystemDnsApi().setInterfaceDnsSettings) {
    GTEST_SKIP() << "resolvers set through SetInterfaceDnsSettings need a Windows machine "
                    "(Wine's iphlpapi has no such export; the Tcpip key is used instead)";
  }
}

// Host names resolve to IPv4 only, through the system's resolver (localhost from the hosts
// file: nothing leaves the machine); a literal resolves to itself.
TEST(Win32NameResolverTest, ResolvesIpv4Only) {
  auto resolver = CreateSystemNameResolver();
  std::uint32_t address = 0;
  ASSERT_TRUE(resolver->ResolveIpv4("localhost", address));
  EXPECT_EQ(FormatIpv4(address), "127.0.0.1");
  ASSERT_TRUE(resolver->ResolveIpv4("127.0.0.9", address));
  EXPECT_EQ(FormatIpv4(address), "127.0.0.9");
  EXPECT_FALSE(resolver->ResolveIpv4("::1", address));
}

}  // namespace
}  // namespace corvane::native::win32
