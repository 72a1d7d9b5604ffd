#include <gtest/gtest.h>
#include <windows.h>

#include "native/files.h"
#include "native/paths.h"
#include "native/temporary_folder.h"
#include "native/win32/wide_text.h"
#include "native/wintun.h"

namespace corvane::native {
namespace {

constexpr char kAdapterGuid[] = "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}";

std::string TestLibraryFolder(const char *name) {
  return CombinePath(ParentDirectory(GetModuleFilePath()), name);
}

// The calls the test library saw since the last read. The library loaded by full path is the
// module this finds by the same path.
std::string Journal() {
  HMODULE module = GetModuleHandleW(
      win32::Widen(CombinePath(TestLibraryFolder("test-wintun"), kWintunLibraryFileName)).c_str());
  if (module == nullptr) return "(not loaded)";
  auto read = reinterpret_cast<void (*)(char *, int)>(
      reinterpret_cast<void *>(GetProcAddress(module, "TestWintunJournal")));
  char text[4096] = {};
  read(text, sizeof text);
  return text;
}

AdapterGuid Guid() {
  AdapterGuid guid{};
  EXPECT_TRUE(ParseAdapterGuid(kAdapterGuid, guid));
  return guid;
}

// The service's adapter: opened when present, else created with its name, tunnel type and
// GUID; held while the handle lives, with the library's LUID for it, and closed with it.
TEST(Win32WintunTest, TheAdapterIsOpenedOrCreatedAndClosedWithItsHandle) {
  auto library = LoadWintunLibrary(TestLibraryFolder("test-wintun"));
  ASSERT_NE(library, nullptr);
  Journal();

  EXPECT_EQ(library->OpenAdapter("CorvaneVPN OpenVPN"), nullptr);
  auto created = library->CreateAdapter("CorvaneVPN OpenVPN", "CorvaneVPN", Guid());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Name(), "CorvaneVPN OpenVPN");
  EXPECT_EQ(Journal(),
            "open CorvaneVPN OpenVPN\n"
            "create CorvaneVPN OpenVPN CorvaneVPN {868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}\n");

  auto opened = library->OpenAdapter("CorvaneVPN OpenVPN");
  ASSERT_NE(opened, nullptr);
  auto held = ListWintunAdapters();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].tunnelType, "CorvaneVPN");
  EXPECT_EQ(AdapterGuidText(held[0].guid), kAdapterGuid);
  EXPECT_EQ(held[0].openHandles, 2);
  EXPECT_EQ(held[0].luid, 0x0035000000000001ull);
  EXPECT_EQ(VirtualAdapterLuid("CorvaneVPN OpenVPN"), 0x0035000000000001ull);

  opened.reset();
  EXPECT_EQ(ListWintunAdapters().at(0).openHandles, 1);
  created.reset();
  EXPECT_TRUE(ListWintunAdapters().empty());
  EXPECT_EQ(Journal(),
            "open CorvaneVPN OpenVPN\nclose CorvaneVPN OpenVPN\nclose CorvaneVPN OpenVPN\n");

  EXPECT_EQ(library->CreateAdapter("Refused", "CorvaneVPN", Guid()), nullptr);
  EXPECT_TRUE(ListWintunAdapters().empty());
}

// An adapter outlives the library object that made it: the library stays loaded until the
// adapter is closed, and no longer.
TEST(Win32WintunTest, AnAdapterKeepsItsLibraryLoaded) {
  auto library = LoadWintunLibrary(TestLibraryFolder("test-wintun"));
  ASSERT_NE(library, nullptr);
  auto adapter = library->CreateAdapter("Outliving", "CorvaneVPN", Guid());
  ASSERT_NE(adapter, nullptr);
  library.reset();
  EXPECT_EQ(Journal(), "create Outliving CorvaneVPN {868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}\n");
  adapter.reset();
  EXPECT_EQ(Journal(), "(not loaded)") << "unloaded once the last adapter was closed";
}

// No library where there is no file of that name (a folder of that name included), and none
// that lacks one of the three entries the service relies on.
TEST(Win32WintunTest, AMissingOrIncompleteLibraryDoesNotLoad) {
  const TemporaryFolder empty("corvane-no-wintun");
  EXPECT_EQ(LoadWintunLibrary(empty.Path()), nullptr);
  ASSERT_TRUE(CreateDirectoryW(
      win32::Widen(CombinePath(empty.Path(), kWintunLibraryFileName)).c_str(), nullptr));
  EXPECT_EQ(LoadWintunLibrary(empty.Path()), nullptr);
  EXPECT_EQ(LoadWintunLibrary(TestLibraryFolder("test-wintun-without-close")), nullptr);
}

// Without an adapter of ours, an alias is looked up among the system's interfaces.
TEST(Win32WintunTest, AnAliasNotHeldIsTheSystemsInterface) {
  EXPECT_EQ(VirtualAdapterLuid("CorvaneVPN no such adapter"), 0u);
  EXPECT_EQ(VirtualAdapterIndex("CorvaneVPN no such adapter"), 0u);
}

}  // namespace
}  // namespace corvane::native
