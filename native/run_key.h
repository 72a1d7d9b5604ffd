#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "native/environment.h"
#include "native/error_text.h"

namespace corvane::native {

// Value types, numbered as the registry numbers them.
enum class RegistryValueType : std::uint32_t {
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,
  Dword = 4,
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  // The stored bytes; a string value carries its terminating NUL.
  std::string data;
};

// The current user's Run key, whose values start programs at sign-in. Here it
// is a folder under the roaming application-data root with one file per value,
// so tests point it at a temporary root.
class RunKey {
 public:
  virtual ~RunKey() = default;
  // The value; nullopt with ENOENT when it is absent, or another error.
  virtual std::optional<RegistryValue> QueryValue(const std::string &name, ErrorCode &error) = 0;
  // Opens the key for writing, creating it when missing.
  virtual bool CreateKey(ErrorCode &error) = 0;
  virtual bool SetValue(const std::string &name, const RegistryValue &value, ErrorCode &error) = 0;
  // ENOENT when the value is absent.
  virtual bool DeleteValue(const std::string &name, ErrorCode &error) = 0;
};

// <roaming app data>/Registry/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Run
std::string RunKeyFolder(const Environment &environment = ProcessEnvironment());

// The key in that folder; with no application-data root every call fails
// with ENOENT.
std::unique_ptr<RunKey> CreateRunKey(const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
