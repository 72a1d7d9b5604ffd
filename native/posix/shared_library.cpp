/*
 * Loads shared objects at run time and looks up their entries by name, handing out the raw dlopen
 * handle.
 */
#include "native/shared_library.h"

#include <dlfcn.h>

namespace corvane::native {

void *LoadSharedLibrary(const std::string &path, std::string &errorText) {
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the library's symbols out of later lookups by other libraries.
  void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *text = ::dlerror();
    errorText = text != nullptr ? text : "the library could not be loaded";
  }
  return library;
}

void *FindSharedLibraryEntry(void *library, const std::string &name) {
  return library != nullptr ? ::dlsym(library, name.c_str()) : nullptr;
}

}  // namespace corvane::native
