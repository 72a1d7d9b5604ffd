#pragma once

#include <windows.h>

#include <aclapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::native::win32 {

struct LocalFreeDeleter {
  void operator()(void *memory) const { LocalFree(memory); }
};

// The two access-list calls behind every file check, one member each: Wine applies no
// access list and reads back none, so its tests swap in a table that keeps them.
struct EntrySecurityApi {
  std::function<DWORD(HANDLE entry, SECURITY_INFORMATION what, PSID *owner, PACL *dacl,
                      PSECURITY_DESCRIPTOR *descriptor)>
      getSecurityInfo;
  std::function<DWORD(HANDLE entry, SECURITY_INFORMATION what, PACL dacl)> setSecurityInfo;
};

EntrySecurityApi SystemEntrySecurityApi();

// Keeps what setSecurityInfo applies on the system's own, one file per entry in folder,
// and reads it back in place of the system's list. For test programs: processes of one
// run share what each applied through the folder.
EntrySecurityApi RecordingEntrySecurityApi(const std::string &folder);

// The table the file checks use; the system's unless a program chose another before its
// first file check.
const EntrySecurityApi &EntrySecurity();
void UseEntrySecurity(EntrySecurityApi api);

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
