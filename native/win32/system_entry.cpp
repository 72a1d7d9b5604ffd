#include "native/win32/system_entry.h"

#include <windows.h>

namespace corvane::native::win32 {

void *FindSystemEntry(const wchar_t *library, const char *name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(module, name));
}

}  // namespace corvane::native::win32
