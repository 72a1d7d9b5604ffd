#include "native/win32/entry_security.h"

#include <aclapi.h>

#include "native/win32/file_handle.h"

namespace corvane::native::win32 {

std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  FileHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
  std::vector<unsigned char> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

bool IsTrusted(PSID sid, const std::vector<unsigned char> &self) {
  return (!self.empty() && EqualSid(sid, const_cast<unsigned char *>(self.data()))) ||
         IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

bool OwnedByUsOrSystem(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, LocalFreeDeleter> freed(descriptor);
  return owner != nullptr && IsTrusted(owner, ProcessUser());
}

bool OnlyTrustedMayWrite(PACL dacl, const std::vector<unsigned char> &self) {
  if (dacl == nullptr) return false;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void *entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return false;
    const auto *header = static_cast<ACE_HEADER *>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    if (!IsTrusted(const_cast<DWORD *>(&allowed->SidStart), self)) return false;
  }
  return true;
}

}  // namespace corvane::native::win32
