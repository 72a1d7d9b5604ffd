/*
 * Writes a made-up network adapter into the machine's registry, lists the adapter class and looks
 * for the entry by its GUID. Two keys are joined by that GUID: the class entry carries it as a
 * value beside the driver's id, and the connection key, which holds the display name, has it in
 * its path.
 */
#include "native/network_adapter_class.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::native {
namespace {

constexpr wchar_t kEntry[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\9917";
constexpr wchar_t kConnection[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}\\"
    L"{0e6c3e4f-5b0a-4d7c-9d51-7a1f0c2b9917}\\Connection";

// The size is in bytes and counts the terminator: "tap0901" is (7 + 1) * 2 = 16. RegSetKeyValueW
// makes a missing key itself. A failed assertion ends only this helper, not the test.
void SetText(const wchar_t *key, const wchar_t *name, const wchar_t *value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, value,
                            static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A driver adapter as its installer leaves it in the registry (written here into the test's
// own Wine prefix, or on Windows with administrator rights) is listed with its connection name.
TEST(Win32NetworkAdapterClassTest, ListsAnAdapterWithItsDriverAndConnectionName) {
  HKEY probe = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntry, 0, nullptr, 0, KEY_WRITE, nullptr, &probe,
                      nullptr) != ERROR_SUCCESS) {
    GTEST_SKIP() << "writing a network-class entry needs administrator rights";
  }
  RegCloseKey(probe);
  SetText(kEntry, L"ComponentId", L"tap0901");
  SetText(kEntry, L"NetCfgInstanceId", L"{0e6c3e4f-5b0a-4d7c-9d51-7a1f0c2b9917}");
  SetText(kConnection, L"Name", L"OpenVPN TAP-Windows6");

  const std::vector<NetworkClassEntry> entries = CreateSystemNetworkAdapterClass()->ListEntries();
  // Removed before anything is judged, because a failing ASSERT_NE would return and leave the
  // made-up adapter in the registry.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntry);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEntry);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                 L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4d36e972-e325-11ce-bfc1-"
                 L"08002be10318}\\{0e6c3e4f-5b0a-4d7c-9d51-7a1f0c2b9917}");
  const auto found = std::find_if(entries.begin(), entries.end(), [](const auto &entry) {
    return entry.guid == "{0e6c3e4f-5b0a-4d7c-9d51-7a1f0c2b9917}";
  });
  ASSERT_NE(found, entries.end());
  EXPECT_EQ(found->componentId, kTapWindows6ComponentId);
  EXPECT_EQ(found->name, "OpenVPN TAP-Windows6");
  for (const NetworkClassEntry &entry : entries) EXPECT_FALSE(entry.componentId.empty());
}

}  // namespace
}  // namespace corvane::native
