#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace corvane::native {

// A system error number as the platform numbers it: errno values on POSIX, Win32
// error codes (GetLastError) on Windows.
using ErrorCode = std::uint32_t;

// The calling thread's last system error.
ErrorCode LastErrorCode();

// The system's own message for a code, or nullopt when the system has none.
std::optional<std::string> SystemErrorMessage(ErrorCode code);

// The platform's codes for a missing file (ENOENT, ERROR_FILE_NOT_FOUND) and for a failure
// that names no cause of its own (EIO, ERROR_IO_DEVICE).
ErrorCode FileNotFoundErrorCode();
ErrorCode InputOutputErrorCode();
// The platform's code for a wait that ran out (ETIME, ERROR_TIMEOUT).
ErrorCode TimedOutErrorCode();
// The platform's codes for an interface the system does not have (ENODEV, ERROR_FILE_NOT_FOUND
// as IP Helper answers) and for a value a call refuses (EINVAL, ERROR_INVALID_PARAMETER).
ErrorCode NoSuchInterfaceErrorCode();
ErrorCode InvalidParameterErrorCode();

// Clears the calling thread's last system error, so that one read after a call that may
// leave none is that call's own.
void ClearLastErrorCode();

// The system text without trailing line ends and blanks, else
// "Windows error " and the code as an unsigned number.
std::string FormatWindowsError(ErrorCode code);

// The platform's own error as an error_code: its number, the system's text as its
// message, and comparable to the portable std::errc conditions it stands for.
std::error_code SystemError(ErrorCode code);

inline std::error_code LastSystemError() {
  return SystemError(LastErrorCode());
}

}  // namespace corvane::native
