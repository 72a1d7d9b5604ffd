// What the service's engines load and look up on Windows: the tunnel library by its full path
// alone, the adapters, and an OpenVPN core that says it is missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "native/adapter_table.h"
#include "native/files.h"
#include "native/openvpn_core.h"
#include "native/openvpn_core_library.h"
#include "native/paths.h"
#include "native/temporary_folder.h"
#include "native/wireguard_tunnel_library.h"

namespace corvane::native {
namespace {

std::string Beside(const std::string &name) {
  return CombinePath(ParentDirectory(GetModuleFilePath()), name);
}

std::string Write(const TemporaryFolder &folder, const std::string &name,
                  const std::string &bytes) {
  std::error_code error;
  EXPECT_TRUE(WriteFileAtomically(folder.Child(name), bytes, error)) << error.message();
  return folder.Child(name);
}

// A DOS header whose PE header offset is given, then what follows it.
std::string ImageHead(std::uint32_t peOffset, const std::string &rest) {
  std::string head(0x40, '\0');
  head[0] = 'M';
  head[1] = 'Z';
  for (int i = 0; i < 4; ++i) head[0x3C + i] = static_cast<char>((peOffset >> (8 * i)) & 0xFF);
  return head + rest;
}

TEST(Win32TunnelLibraryTest, OnlyADllImageByItsFullPathIsLoaded) {
  TemporaryFolder folder;
  // Signature, machine, sections, stamp, symbols, optional size, then the characteristics.
  const std::string dllHeader = std::string("PE\0\0", 4) + std::string(18, '\0') + "\x02\x20";
  const std::string exeHeader = std::string("PE\0\0", 4) + std::string(18, '\0') + "\x02\x00";
  struct Case {
    const char *name;
    std::string path;
    bool image;
    ErrorCode error;
  } cases[] = {
      {"a relative path", "tunnel.dll", false, ERROR_INVALID_NAME},
      {"a missing file", folder.Child("missing.dll"), false, ERROR_FILE_NOT_FOUND},
      {"a text file", Write(folder, "text.dll", "fail-load\n"), false, ERROR_BAD_EXE_FORMAT},
      {"a program, not a library", GetModuleFilePath(), false, ERROR_BAD_EXE_FORMAT},
      {"a header offset past the end", Write(folder, "short.dll", ImageHead(0x7FFFFFF0, "")), false,
       ERROR_BAD_EXE_FORMAT},
      {"a header cut short", Write(folder, "cut.dll", ImageHead(0x40, dllHeader.substr(0, 20))),
       false, ERROR_BAD_EXE_FORMAT},
      {"a header that is no library's", Write(folder, "exe.dll", ImageHead(0x40, exeHeader)), false,
       ERROR_BAD_EXE_FORMAT},
      // Marked as a library but no image at all: the system loader has the last word.
      {"a bare library header", Write(folder, "bare.dll", ImageHead(0x40, dllHeader)), true, 0},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(IsSharedObjectFile(test.path), test.image);
    ErrorCode error = 0;
    EXPECT_EQ(LoadTunnelLibrary(test.path, error), nullptr);
    if (test.error != 0) {
      EXPECT_EQ(error, test.error) << FormatWindowsError(error);
    } else {
      EXPECT_NE(error, 0u);
    }
  }
}

TEST(Win32TunnelLibraryTest, TheLoadedLibrarysEntryIsCalledAndAMissingOneNamed) {
  const std::string path = Beside("corvane_test_tunnel_service.dll");
  ASSERT_TRUE(IsSharedObjectFile(path));
  ErrorCode error = 0;
  auto library = LoadTunnelLibrary(path, error);
  ASSERT_NE(library, nullptr) << FormatWindowsError(error);
  auto entry =
      reinterpret_cast<TunnelServiceEntry>(library->FindEntry(kTunnelServiceEntryName, error));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(u"C:\\tunnel.conf"), 14);
  EXPECT_EQ(library->FindEntry("WireGuardTunnelServiceMissing", error), nullptr);
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_PROC_NOT_FOUND));
}

TEST(Win32EngineFacilitiesTest, TheAdapterTableListsTheMachinesAdaptersThenTheExtraOnes) {
  auto table = CreateSystemAdapterTable(ProcessEnvironment(), [] {
    return std::vector<AdapterEntry>{{77, 78, "held here", {"10.9.0.2"}}};
  });
  const std::vector<AdapterEntry> adapters = table->ListAdapters();
  ASSERT_GE(adapters.size(), 2u);
  EXPECT_EQ(adapters.back().alias, "held here");
  bool loopback = false;
  for (std::size_t i = 0; i + 1 < adapters.size(); ++i) {
    EXPECT_NE(adapters[i].luid, 0u) << adapters[i].alias;
    for (const auto &address : adapters[i].ipv4Addresses) loopback |= address == "127.0.0.1";
  }
  EXPECT_TRUE(loopback) << "the loopback adapter carries 127.0.0.1";
}

TEST(Win32EngineFacilitiesTest, WithoutAnOpenVpnCoreEveryProfileIsRefusedWithTheReason) {
  auto context = LoadOpenVpnCoreContext(ParentDirectory(GetModuleFilePath()));
  ClientAPI::Config config;
  config.content =
      "client\ndev tun\nremote h 1194\n<ca>\nCA\n</ca>\n<cert>\nCERT\n</cert>\n<key>\n"
      "-----BEGIN PRIVATE KEY-----\nK\n</key>\n";
  const ClientAPI::EvalConfig evaluation =
      ClientAPI::OpenVPNClientHelper(context).eval_config(config);
  EXPECT_TRUE(evaluation.error);
  EXPECT_EQ(evaluation.message,
            "The OpenVPN core is not available in this build of CorvaneVPNService.");
}

}  // namespace
}  // namespace corvane::native
