#pragma once

#include <string>

namespace corvane::native {

// Loads a library file by its path (a DLL on Windows, a shared object on POSIX); the library
// stays loaded for the life of the process. Null with the system's error text when it cannot.
void *LoadSharedLibrary(const std::string &path, std::string &errorText);

// The address of a named export of a loaded library, or null when it exports none.
void *FindSharedLibraryEntry(void *library, const std::string &name);

}  // namespace corvane::native
