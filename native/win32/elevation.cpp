/*
 * Asks the process's own token whether it is elevated; a token that cannot be opened or read
 * counts as not elevated.
 */
#include "native/elevation.h"

#include <windows.h>

namespace corvane::native {

bool IsProcessElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

}  // namespace corvane::native
