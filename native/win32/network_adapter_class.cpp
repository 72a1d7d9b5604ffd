/*
 * Lists the network adapters recorded in the registry, reading it afresh on each call. The subkeys
 * of the class key are walked by index, and each one's instance identifier leads to a second key
 * that holds the connection's name. An unopenable class key throws, while an entry lacking either
 * identifier is passed over.
 */
#include "native/network_adapter_class.h"

#include <windows.h>

#include <stdexcept>

#include "native/error_text.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// Both keys end in the same GUID, the setup class of network adapters; the first holds driver
// entries, the second the connections.
constexpr wchar_t kNetClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr wchar_t kNetConnectionsKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}";

// Owns one key and closes it when destroyed. Open may be called once per object, since a second
// call would overwrite the first handle without closing it.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;
  LSTATUS Open(HKEY parent, const std::wstring &path) {
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_);
  }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A text value, at most 1 KiB; empty when it is missing or of another type.
std::string TextValue(HKEY key, const wchar_t *subkey, const wchar_t *name) {
  wchar_t buffer[512] = {};
  // One character is held back, leaving 1022 bytes, so the zeroed buffer always ends in a
  // terminator. A longer value makes the call fail and reads as empty.
  DWORD size = sizeof buffer - sizeof *buffer;
  if (RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  return win32::Narrow(buffer);
}

class SystemNetworkAdapterClass final : public NetworkAdapterClass {
 public:
  // Every adapter of the network class: its driver's component identifier and instance
  // identifier from its class entry, its name from its connection entry.
  std::vector<NetworkClassEntry> ListEntries() override {
    RegistryKey classes;
    const LSTATUS opened = classes.Open(HKEY_LOCAL_MACHINE, kNetClassKey);
    if (opened != ERROR_SUCCESS) {
      throw std::runtime_error("cannot open the network adapter class: " +
                               FormatWindowsError(static_cast<ErrorCode>(opened)));
    }
    std::vector<NetworkClassEntry> entries;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      // Set again on each pass because RegEnumKeyExW replaces it with the length of the name
      // found. Key names have at most 255 characters, so 256 leaves room for the terminator.
      DWORD length = sizeof name / sizeof *name;
      const LSTATUS next =
          RegEnumKeyExW(classes.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (next == ERROR_NO_MORE_ITEMS) break;
      if (next != ERROR_SUCCESS) continue;
      NetworkClassEntry entry;
      entry.componentId = TextValue(classes.Get(), name, L"ComponentId");
      entry.guid = TextValue(classes.Get(), name, L"NetCfgInstanceId");
      // "Properties" and half-installed entries are not adapters.
      if (entry.componentId.empty() || entry.guid.empty()) continue;
      const std::wstring connection =
          std::wstring(kNetConnectionsKey) + L"\\" + win32::Widen(entry.guid) + L"\\Connection";
      // An adapter without a readable connection name is still listed, with an empty name.
      entry.name = TextValue(HKEY_LOCAL_MACHINE, connection.c_str(), L"Name");
      entries.push_back(std::move(entry));
    }
    return entries;
  }
};

}  // namespace

std::unique_ptr<NetworkAdapterClass> CreateSystemNetworkAdapterClass(const Environment &) {
  return std::make_unique<SystemNetworkAdapterClass>();
}

}  // namespace corvane::native
