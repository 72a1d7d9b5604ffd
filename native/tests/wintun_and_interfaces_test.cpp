#include <gtest/gtest.h>
#include <linux/if_arp.h>

#include <algorithm>

#include "native/environment.h"
#include "native/files.h"
#include "native/network_interfaces.h"
#include "native/paths.h"
#include "native/posix/adapter_sources.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "native/wintun.h"

namespace corvane::native {
namespace {

TEST(WintunTest, LoadsOnlyWhenTheLibraryIsInstalled) {
  TemporaryFolder root;
  EXPECT_EQ(LoadWintunLibrary(root.Path()), nullptr);
  std::error_code error;
  // An empty file is enough, so it is the presence of wintun.dll that decides here and not its
  // contents.
  ASSERT_TRUE(WriteFileAtomically(CombinePath(root.Path(), "wintun.dll"), "", error));
  EXPECT_NE(LoadWintunLibrary(root.Path()), nullptr);
}

TEST(WintunTest, AdapterExistsWhileAHandleIsOpen) {
  TemporaryFolder root;
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(CombinePath(root.Path(), "wintun.dll"), "", error));
  // Records for other processes stay under this test's root.
  const MapEnvironment environment({{"CORVANE_PROGRAM_DATA_DIR", root.Path()}});
  auto library = LoadWintunLibrary(root.Path(), environment);
  // Opening never creates: before CreateAdapter the name is unknown and gives null.
  EXPECT_EQ(library->OpenAdapter("Test Adapter"), nullptr);
  AdapterGuid guid{};
  ASSERT_TRUE(ParseAdapterGuid("{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}", guid));
  auto created = library->CreateAdapter("Test Adapter", "Tunnel", guid);
  ASSERT_NE(created, nullptr);
  auto opened = library->OpenAdapter("Test Adapter");
  ASSERT_NE(opened, nullptr);
  // Lists the adapters afresh at each call, so it can be asked again after every closed handle.
  auto find = [] {
    auto list = ListWintunAdapters();
    return std::find_if(list.begin(), list.end(),
                        [](const auto &a) { return a.name == "Test Adapter"; }) != list.end();
  };
  // The creating handle goes first, to show that the opened one alone keeps the adapter listed; it
  // disappears with the last handle.
  created.reset();
  EXPECT_TRUE(find());
  opened.reset();
  EXPECT_FALSE(find());
  EXPECT_EQ(library->CreateAdapter("", "Tunnel", guid), nullptr);
}

TEST(WintunTest, ParsesBracedIdentifiers) {
  AdapterGuid guid{};
  ASSERT_TRUE(ParseAdapterGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}", guid));
  // Bytes follow the order of the text. The in-memory layout of a Windows GUID would differ, with
  // 0x33 first, as its leading fields are little-endian.
  EXPECT_EQ(guid[0], 0x00);
  EXPECT_EQ(guid[5], 0x55);
  EXPECT_EQ(guid[15], 0xFF);
  // In turn: no braces, one digit short, 32 digits with the hyphens in the wrong places, and a
  // digit that is not hexadecimal.
  for (const char *bad :
       {"00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
        "{0011223344556677-8899-AABB-CCDDEEFF}", "{0011223G-4455-6677-8899-AABBCCDDEEFF}"}) {
    EXPECT_FALSE(ParseAdapterGuid(bad, guid)) << bad;
  }
}

// One row of the mapping: the ARPHRD hardware type, the device kind, which may be empty, and the
// interface type expected for the pair.
struct TypeCase {
  unsigned hardware;
  const char *device;
  std::uint32_t type;
};

class InterfaceTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(InterfaceTypeTest, MapsToTheWindowsNumbers) {
  EXPECT_EQ(InterfaceTypeFor(GetParam().hardware, GetParam().device), GetParam().type);
}

// The device kind refines Ethernet hardware: "wlan" and "wwan" turn it into wireless and mobile
// broadband, while "bridge" stays Ethernet. Raw 802.11 hardware maps to the type for others, not
// to wireless.
INSTANTIATE_TEST_SUITE_P(Types, InterfaceTypeTest,
                         ::testing::Values(TypeCase{ARPHRD_ETHER, "", kIfTypeEthernet},
                                           TypeCase{ARPHRD_ETHER, "wlan", kIfTypeWireless},
                                           TypeCase{ARPHRD_ETHER, "wwan", kIfTypeMobileBroadband},
                                           TypeCase{ARPHRD_ETHER, "bridge", kIfTypeEthernet},
                                           TypeCase{ARPHRD_LOOPBACK, "", kIfTypeSoftwareLoopback},
                                           TypeCase{ARPHRD_PPP, "", kIfTypePpp},
                                           TypeCase{ARPHRD_NONE, "", kIfTypePropVirtual},
                                           TypeCase{ARPHRD_IEEE80211, "", kIfTypeOther}));

TEST(SystemInterfacesTest, ListsLoopbackAndSubscribes) {
  auto interfaces = CreateSystemNetworkInterfaces();
  const auto rows = interfaces->ListInterfaces();
  auto loopback =
      std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.name == "lo"; });
  // Must end the test on failure, since the iterator is dereferenced next.
  ASSERT_NE(loopback, rows.end());
  EXPECT_EQ(loopback->type, kIfTypeSoftwareLoopback);
  // The identifier from the listing has to lead back to the same interface, and 0 to none.
  const auto again = interfaces->GetInterface(loopback->luid);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->name, "lo");
  EXPECT_FALSE(interfaces->GetInterface(0).has_value());

  ErrorCode error = 0;
  auto subscription = interfaces->SubscribeInterfaceChanges(
      [](const NetworkInterface *, InterfaceChangeType) {}, error);
  EXPECT_NE(subscription, nullptr) << FormatWindowsError(error);
  subscription.reset();  // cancels without waiting for a change
}

}  // namespace
}  // namespace corvane::native
