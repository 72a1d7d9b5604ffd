#include "native/error_text.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace corvane::native {

ErrorCode LastErrorCode() {
  return static_cast<ErrorCode>(errno);
}

ErrorCode FileNotFoundErrorCode() {
  return ENOENT;
}

ErrorCode InputOutputErrorCode() {
  return EIO;
}

ErrorCode TimedOutErrorCode() {
  return ETIME;
}

ErrorCode NoSuchInterfaceErrorCode() {
  return ENODEV;
}

ErrorCode InvalidParameterErrorCode() {
  return EINVAL;
}

void ClearLastErrorCode() {
  errno = 0;
}

std::optional<std::string> SystemErrorMessage(ErrorCode code) {
  if (code == 0 || code > static_cast<ErrorCode>(INT_MAX)) return std::nullopt;
  // strerror() invents "Unknown error N" for codes it does not know; the
  // description lookup says so plainly, which is what the fallback needs.
  const char *text = strerrordesc_np(static_cast<int>(code));
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

// errno values are what the generic category means, text and conditions alike.
std::error_code SystemError(ErrorCode code) {
  return {static_cast<int>(code), std::generic_category()};
}

}  // namespace corvane::native
