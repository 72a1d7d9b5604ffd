#include <windows.h>

#include <vector>

#include "native/environment.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// The process's variables through the wide calls, so values outside the ANSI code page
// (a user folder in Arabic or Chinese) arrive whole.
class WindowsEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string &name) const override {
    const std::wstring wideName = win32::Widen(name);
    if (wideName.empty()) return std::nullopt;
    std::vector<wchar_t> buffer(256);
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                                   static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
      buffer.resize(length);
    }
  }
};

}  // namespace

const Environment &ProcessEnvironment() {
  static const WindowsEnvironment environment;
  return environment;
}

}  // namespace corvane::native
