#include "native/error_text.h"

#include <windows.h>

#include "native/win32/wide_text.h"

namespace corvane::native {

ErrorCode LastErrorCode() {
  return static_cast<ErrorCode>(GetLastError());
}

std::optional<std::string> SystemErrorMessage(ErrorCode code) {
  if (code == 0) return std::nullopt;
  wchar_t *buffer = nullptr;
  // The system's own text in the user's language; no inserts, so a message with "%1" never
  // reads arguments that were not given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  std::string text = win32::Narrow(std::wstring_view(buffer, length));
  LocalFree(buffer);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace corvane::native
