/*
 * Names a few Win32 error codes for portable callers and turns codes into text and std::error_code
 * values. SystemError ties a code to one shared category; that category takes its message from
 * FormatWindowsError and maps known codes to std::errc conditions, so callers can compare without
 * knowing Win32.
 */
#include "native/error_text.h"

#include <windows.h>

#include "native/win32/wide_text.h"

namespace corvane::native {

ErrorCode LastErrorCode() {
  return static_cast<ErrorCode>(GetLastError());
}

ErrorCode FileNotFoundErrorCode() {
  return ERROR_FILE_NOT_FOUND;
}

ErrorCode InputOutputErrorCode() {
  return ERROR_IO_DEVICE;
}

ErrorCode TimedOutErrorCode() {
  return ERROR_TIMEOUT;
}

// The same code as for a missing file, so the code alone does not tell the two apart.
ErrorCode NoSuchInterfaceErrorCode() {
  return ERROR_FILE_NOT_FOUND;
}

ErrorCode InvalidParameterErrorCode() {
  return ERROR_INVALID_PARAMETER;
}

void ClearLastErrorCode() {
  SetLastError(0);
}

std::optional<std::string> SystemErrorMessage(ErrorCode code) {
  // Zero means no error, yet the system has a text for it too.
  if (code == 0) return std::nullopt;
  wchar_t *buffer = nullptr;
  // The system's own text in the user's language; no inserts, so a message with "%1" never
  // reads arguments that were not given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  // The system allocated the buffer, so it goes back through LocalFree, once Narrow has made its
  // own string.
  std::string text = win32::Narrow(std::wstring_view(buffer, length));
  LocalFree(buffer);
  if (text.empty()) return std::nullopt;
  return text;
}

namespace {

class Win32Category final : public std::error_category {
 public:
  const char *name() const noexcept override { return "win32"; }
  std::string message(int code) const override {
    return FormatWindowsError(static_cast<ErrorCode>(code));
  }
  // Callers test portable conditions (a missing file, a name in the way); these are the
  // Win32 codes that mean them.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<DWORD>(code)) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      case ERROR_DIR_NOT_EMPTY:
        return std::errc::directory_not_empty;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_FILE_TOO_LARGE:
        return std::errc::file_too_large;
      case ERROR_INVALID_PARAMETER:
      case ERROR_INVALID_NAME:
        return std::errc::invalid_argument;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::device_or_resource_busy;
      case ERROR_NOT_SUPPORTED:
        return std::errc::not_supported;
      default:
        // An unmapped code stands for itself in this category and so equals no std::errc value.
        return {code, *this};
    }
  }
};

}  // namespace

std::error_code SystemError(ErrorCode code) {
  // Categories compare by address and each error_code keeps a pointer to its own, so one static
  // object has to serve all of them.
  static const Win32Category category;
  return {static_cast<int>(code), category};
}

}  // namespace corvane::native
