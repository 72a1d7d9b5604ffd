// A Wintun library of the tests' own with the adapter entries, loaded as the real wintun.dll
// is. It keeps adapters by name, as the driver does, and a journal of the calls that a test
// reads back through one more export.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#define CORVANE_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Adapter {
  std::wstring name;
  bool created = false;
  ULONG64 luid = 0;
};

std::map<std::wstring, ULONG64> present;
std::string journal;
ULONG64 nextLuid = 0x0035000000000001ull;

std::string Narrow(const wchar_t *text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

void Note(const std::string &line) {
  journal += line + "\n";
}

}  // namespace

CORVANE_EXPORT void *WINAPI WintunOpenAdapter(const wchar_t *name) {
  Note("open " + Narrow(name));
  auto it = present.find(name);
  if (it == present.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return new Adapter{name, false, it->second};
}

CORVANE_EXPORT void *WINAPI WintunCreateAdapter(const wchar_t *name, const wchar_t *tunnelType,
                                                const GUID *guid) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid->Data1, guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1],
                guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6],
                guid->Data4[7]);
  Note("create " + Narrow(name) + " " + Narrow(tunnelType) + " " + text);
  if (std::wstring(name) == L"Refused") {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const ULONG64 luid = nextLuid++;
  present[name] = luid;
  return new Adapter{name, true, luid};
}

#ifndef CORVANE_TEST_WINTUN_WITHOUT_CLOSE
// A created adapter goes with its handle, as the driver removes it.
CORVANE_EXPORT void WINAPI WintunCloseAdapter(void *handle) {
  auto *adapter = static_cast<Adapter *>(handle);
  Note("close " + Narrow(adapter->name.c_str()));
  if (adapter->created) present.erase(adapter->name);
  delete adapter;
}
#endif

CORVANE_EXPORT void WINAPI WintunGetAdapterLUID(void *handle, ULONG64 *luid) {
  *luid = static_cast<Adapter *>(handle)->luid;
}

// The calls since the last read, one a line.
CORVANE_EXPORT void TestWintunJournal(char *buffer, int size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", journal.c_str());
  journal.clear();
}
