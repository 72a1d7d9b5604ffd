#pragma once

#include <windows.h>

#include <memory>
#include <vector>

namespace corvane::native::win32 {

struct LocalFreeDeleter {
  void operator()(void *memory) const { LocalFree(memory); }
};

// The SID of the user this process runs as; empty when the token cannot be read.
std::vector<unsigned char> ProcessUser();

// The service's own user, the system and the administrators: who a protected entry admits.
bool IsTrusted(PSID sid, const std::vector<unsigned char> &self);

// The owner of an open entry: this process's user or the system's.
bool OwnedByUsOrSystem(HANDLE handle);

// Rights that let their holder change an entry, its contents or its access list.
inline constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                      WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether nobody but the trusted ones may change the open entry through its access list:
// no list at all lets everyone in.
bool OnlyTrustedMayWrite(PACL dacl, const std::vector<unsigned char> &self);

}  // namespace corvane::native::win32
