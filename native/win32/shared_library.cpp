#include "native/shared_library.h"

#include <windows.h>

#include "native/error_text.h"
#include "native/win32/wide_text.h"

namespace corvane::native {

// The library's own folder is searched for what it imports, never the current folder
// before it: a library beside the program brings its dependencies from there.
void *LoadSharedLibrary(const std::string &path, std::string &errorText) {
  HMODULE library =
      LoadLibraryExW(win32::Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) errorText = FormatWindowsError(LastErrorCode());
  return reinterpret_cast<void *>(library);
}

void *FindSharedLibraryEntry(void *library, const std::string &name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

}  // namespace corvane::native
