#include "native/error_text.h"

namespace corvane::native {

// The same rendering on every platform; only the system's own texts differ.
std::string FormatWindowsError(ErrorCode code) {
  std::string text = SystemErrorMessage(code).value_or("Windows error " + std::to_string(code));
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace corvane::native
