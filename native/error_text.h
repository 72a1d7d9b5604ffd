#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::native {

// A system error number. On this platform it holds errno values; the name keeps
// the shape of the Windows error code that callers render.
using ErrorCode = std::uint32_t;

// The calling thread's last system error.
ErrorCode LastErrorCode();

// The system's own message for a code, or nullopt when the system has none.
std::optional<std::string> SystemErrorMessage(ErrorCode code);

// The system text without trailing line ends and blanks, else
// "Windows error " and the code as an unsigned number.
std::string FormatWindowsError(ErrorCode code);

}  // namespace corvane::native
