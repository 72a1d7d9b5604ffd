/*
 * Reads, writes and deletes values under the current user's Run key, whose commands Windows starts
 * at logon. Reading and deleting open a handle for the one call, with just the right they need.
 * Writing goes through CreateKey, which keeps its handle until the object is destroyed. Failures
 * return the registry's status code through the error argument.
 */
#include "native/run_key.h"

#include <windows.h>

#include <vector>

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// Relative to HKEY_CURRENT_USER. RunKeyFolder spells out the same path with the hive in front, so
// the two must change together.
constexpr wchar_t kRunSubKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Decides which values are converted between encodings. QueryValue and SetValue must agree on
// this, or a value would not read back as it was written.
bool IsText(RegistryValueType type) {
  return type == RegistryValueType::String || type == RegistryValueType::ExpandString;
}

// The current user's Run key itself. Text values are UTF-16 in the registry and UTF-8 with
// their terminating NUL here; other types are their bytes as stored.
class RegistryRunKey final : public RunKey {
 public:
  ~RegistryRunKey() override {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  std::optional<RegistryValue> QueryValue(const std::string &name, ErrorCode &error) override {
    HKEY key = nullptr;
    // The kept handle has only the right to set values, so reading needs its own. Opening does not
    // create the key: a missing key is reported as an error, as a missing value is.
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunSubKey, 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
      error = static_cast<ErrorCode>(status);
      return std::nullopt;
    }
    const std::wstring wideName = win32::Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer this call reports just the type and the size in bytes.
    status = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> bytes;
    // The value may grow between the two reads: read again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      // After ERROR_MORE_DATA, size holds the new requirement. If a value measured at 40 bytes has
      // grown to 60, the next pass resizes to 60 and reads again.
      bytes.resize(size);
      status = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, bytes.data(), &size);
      if (status == ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      error = static_cast<ErrorCode>(status);
      return std::nullopt;
    }
    // The value may also have shrunk since it was measured, so the buffer is cut to what was
    // really read.
    bytes.resize(size);
    RegistryValue value;
    value.type = static_cast<RegistryValueType>(type);
    if (IsText(value.type)) {
      // The registry counts bytes, the view counts characters. An odd last byte is dropped: 7
      // bytes give 3 characters.
      std::wstring_view text(reinterpret_cast<const wchar_t *>(bytes.data()),
                             bytes.size() / sizeof(wchar_t));
      // Stored text need not carry its NUL; ours always does.
      while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      value.data = win32::Narrow(text);
      value.data.push_back('\0');
    } else {
      value.data.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    return value;
  }

  bool CreateKey(ErrorCode &error) override {
    if (key_ != nullptr) return true;
    // Opens the key if it exists and creates it otherwise.
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunSubKey, 0, nullptr, 0,
                                           KEY_SET_VALUE, nullptr, &key_, nullptr);
    if (status != ERROR_SUCCESS) {
      // Null again, so that a later call retries and the destructor has nothing to close.
      key_ = nullptr;
      error = static_cast<ErrorCode>(status);
      return false;
    }
    return true;
  }

  bool SetValue(const std::string &name, const RegistryValue &value, ErrorCode &error) override {
    if (!CreateKey(error)) return false;
    std::vector<BYTE> bytes;
    if (IsText(value.type)) {
      // Text ends at its first NUL, or at the end of the data if there is none. "a.exe" with its
      // NUL becomes 5 characters plus one new NUL, stored as 12 bytes.
      std::wstring text = win32::Widen(value.data.substr(0, value.data.find('\0')));
      text.push_back(L'\0');
      const auto *begin = reinterpret_cast<const BYTE *>(text.data());
      bytes.assign(begin, begin + text.size() * sizeof(wchar_t));
    } else {
      bytes.assign(value.data.begin(), value.data.end());
    }
    const LSTATUS status =
        RegSetValueExW(key_, win32::Widen(name).c_str(), 0, static_cast<DWORD>(value.type),
                       bytes.data(), static_cast<DWORD>(bytes.size()));
    if (status != ERROR_SUCCESS) {
      error = static_cast<ErrorCode>(status);
      return false;
    }
    return true;
  }

  // Deleting a value that is not there counts as a failure, with the system's not-found code in
  // error.
  bool DeleteValue(const std::string &name, ErrorCode &error) override {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunSubKey, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
      status = RegDeleteValueW(key, win32::Widen(name).c_str());
      RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
      error = static_cast<ErrorCode>(status);
      return false;
    }
    return true;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string RunKeyFolder(const Environment &) {
  return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::unique_ptr<RunKey> CreateRunKey(const Environment &) {
  return std::make_unique<RegistryRunKey>();
}

}  // namespace corvane::native
