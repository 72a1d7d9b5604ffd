/*
 * Reads and applies the access lists of open files and folders through a table of two calls, and
 * judges owners and lists against a small set of admitted SIDs. The recording table passes each
 * call to the system first, keeps the applied list in a file named after the entry's volume and
 * file index, and on later reads puts that list into the descriptor it hands back. Under either
 * table the caller owns that descriptor and frees it with LocalFree.
 */
#include "native/win32/entry_security.h"

#include <aclapi.h>

#include <cstring>
#include <string>
#include <utility>

#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::native::win32 {
namespace {

// Built on first use. UseEntrySecurity assigns into this same object, so a reference from
// EntrySecurity stays valid and sees the new calls.
EntrySecurityApi &Current() {
  static EntrySecurityApi api = SystemEntrySecurityApi();
  return api;
}

// The entry's file identity, which a rename keeps: the record follows the entry, not its name.
std::wstring RecordName(HANDLE entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  // An empty name tells the callers there is no identity to record under.
  if (!GetFileInformationByHandle(entry, &info)) return {};
  // Volume 7 with index halves 1 and 2 gives "7-4294967298".
  return std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
         std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                         info.nFileIndexLow);
}

// A record is one byte, 'P' for a protected list, then the list as applied; no list after
// the byte for none at all.
struct Recorded {
  bool isProtected = false;
  // The raw bytes of the ACL. Empty stands for a null list, not for a list without entries, which
  // still has its header.
  std::vector<unsigned char> list;
};

bool ReadRecord(const std::wstring &path, Recorded &recorded) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // The flag and the largest list there is; on the heap, as the service's threads read it.
  std::vector<unsigned char> bytes(1 + 65536);
  DWORD read = 0;
  // One read is enough: AclSize is a 16-bit field, so a whole record fits the buffer. An empty
  // file lacks even the flag and counts as no record.
  if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read == 0) {
    return false;
  }
  recorded.isProtected = bytes[0] == 'P';
  recorded.list.assign(bytes.begin() + 1, bytes.begin() + read);
  // A list that is not whole reads as none, which admits nobody to the protected checks.
  if (!recorded.list.empty() &&
      (recorded.list.size() < sizeof(ACL) ||
       reinterpret_cast<const ACL *>(recorded.list.data())->AclSize != recorded.list.size() ||
       !IsValidAcl(reinterpret_cast<PACL>(recorded.list.data())))) {
    // The record still counts as read, so the caller gets a null list and not the system's own.
    recorded.list.clear();
  }
  return true;
}

// Written beside and moved in, so a reader in another process sees the old record or the
// new one.
DWORD WriteRecord(const std::wstring &path, const Recorded &recorded) {
  const std::wstring temporary = path + L".tmp";
  std::vector<unsigned char> bytes{static_cast<unsigned char>(recorded.isProtected ? 'P' : '-')};
  bytes.insert(bytes.end(), recorded.list.begin(), recorded.list.end());
  {
    // The inner scope closes the file before the move: it is opened without sharing, so it could
    // not be renamed while still open.
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      // A short write may leave no error set, and returning ERROR_SUCCESS here would report the
      // record as kept.
      return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// The system's descriptor with the recorded list in place of its own, allocated as the
// system allocates one, so callers free either the same way.
DWORD WithRecordedList(PSECURITY_DESCRIPTOR system, Recorded &recorded, PSID *owner, PACL *dacl,
                       PSECURITY_DESCRIPTOR *descriptor) {
  // In absolute form, which the setters require. It only points at the owner in system and the
  // list in recorded, so both must live until MakeSelfRelativeSD has copied them into one block.
  SECURITY_DESCRIPTOR absolute{};
  PSID systemOwner = nullptr;
  BOOL defaulted = FALSE;
  // The list is marked present even when it is null, which is how a descriptor says that everyone
  // is let in. The protected flag is no part of the list and is set on its own.
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !GetSecurityDescriptorOwner(system, &systemOwner, &defaulted) ||
      !SetSecurityDescriptorOwner(&absolute, systemOwner, FALSE) ||
      !SetSecurityDescriptorDacl(
          &absolute, TRUE,
          recorded.list.empty() ? nullptr : reinterpret_cast<PACL>(recorded.list.data()), FALSE) ||
      (recorded.isProtected &&
       !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
    return GetLastError();
  }
  DWORD size = 0;
  // Meant to fail: without a buffer it only reports the size needed.
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  if (size == 0) return GetLastError();
  PSECURITY_DESCRIPTOR made = LocalAlloc(LMEM_FIXED, size);
  if (made == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  BOOL present = FALSE;
  // Owner and list are looked up again in the new block, because the caller's pointers must not
  // lead into the system's descriptor, which is freed once this returns.
  if (!MakeSelfRelativeSD(&absolute, made, &size) ||
      !GetSecurityDescriptorOwner(made, owner != nullptr ? owner : &systemOwner, &defaulted)) {
    const DWORD error = GetLastError();
    LocalFree(made);
    return error;
  }
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(made, &present, &list, &defaulted)) {
    const DWORD error = GetLastError();
    LocalFree(made);
    return error;
  }
  if (dacl != nullptr) *dacl = present ? list : nullptr;
  *descriptor = made;
  return ERROR_SUCCESS;
}

}  // namespace

EntrySecurityApi SystemEntrySecurityApi() {
  EntrySecurityApi api;
  api.getSecurityInfo = [](HANDLE entry, SECURITY_INFORMATION what, PSID *owner, PACL *dacl,
                           PSECURITY_DESCRIPTOR *descriptor) {
    // Owner and list point into the descriptor and last only as long as it does.
    return GetSecurityInfo(entry, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, descriptor);
  };
  api.setSecurityInfo = [](HANDLE entry, SECURITY_INFORMATION what, PACL dacl) {
    return SetSecurityInfo(entry, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  };
  return api;
}

EntrySecurityApi RecordingEntrySecurityApi(const std::string &folder) {
  const EntrySecurityApi system = SystemEntrySecurityApi();
  const std::wstring root = Widen(folder);
  EntrySecurityApi api;
  api.getSecurityInfo = [system, root](HANDLE entry, SECURITY_INFORMATION what, PSID *owner,
                                       PACL *dacl, PSECURITY_DESCRIPTOR *descriptor) {
    PSECURITY_DESCRIPTOR read = nullptr;
    // The owner is asked for even when the caller does not want it, since WithRecordedList has to
    // copy it.
    const DWORD result =
        system.getSecurityInfo(entry, what | OWNER_SECURITY_INFORMATION, owner, dacl, &read);
    if (result != ERROR_SUCCESS) return result;
    const std::wstring name = RecordName(entry);
    Recorded recorded;
    // Without a request for the list, an identity or a record, the system's answer goes through
    // unchanged.
    if ((what & DACL_SECURITY_INFORMATION) == 0 || name.empty() ||
        !ReadRecord(root + L"\\" + name, recorded)) {
      *descriptor = read;
      return result;
    }
    const DWORD made = WithRecordedList(read, recorded, owner, dacl, descriptor);
    LocalFree(read);
    return made;
  };
  api.setSecurityInfo = [system, root](HANDLE entry, SECURITY_INFORMATION what, PACL dacl) {
    // The system goes first, so a change it refuses is not recorded.
    const DWORD result = system.setSecurityInfo(entry, what, dacl);
    if (result != ERROR_SUCCESS || (what & DACL_SECURITY_INFORMATION) == 0) return result;
    const std::wstring name = RecordName(entry);
    if (name.empty()) return GetLastError();
    // The folder may be there already, so the result is not looked at; if it is truly missing,
    // WriteRecord cannot open its file and returns that error.
    CreateDirectoryW(root.c_str(), nullptr);
    Recorded recorded;
    recorded.isProtected = (what & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
    if (dacl != nullptr) {
      const auto *bytes = reinterpret_cast<const unsigned char *>(dacl);
      recorded.list.assign(bytes, bytes + dacl->AclSize);
    }
    return WriteRecord(root + L"\\" + name, recorded);
  };
  return api;
}

const EntrySecurityApi &EntrySecurity() {
  return Current();
}

void UseEntrySecurity(EntrySecurityApi api) {
  Current() = std::move(api);
}

std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  FileHandle owned(token);
  DWORD size = 0;
  // Expected to fail; it only fills in the size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
  // The SID points into buffer, which ends with this function, so callers get a copy of its bytes.
  std::vector<unsigned char> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

// An empty self matches nobody and is never handed to EqualSid, which leaves the system and the
// administrators.
bool IsTrusted(PSID sid, const std::vector<unsigned char> &self) {
  return (!self.empty() && EqualSid(sid, const_cast<unsigned char *>(self.data()))) ||
         IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

bool OwnedByUsOrSystem(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (EntrySecurity().getSecurityInfo(handle, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The owner lies inside the descriptor, so it is freed only after the test below.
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
    // Others may appear with read rights: FILE_GENERIC_READ shares no bit with kWriteRights, while
    // DELETE alone is enough to fail the list.
    if ((allowed->Mask & kWriteRights) == 0) continue;
    // The SID is stored inside the entry from SidStart on, so that field's address serves as the
    // PSID.
    if (!IsTrusted(const_cast<DWORD *>(&allowed->SidStart), self)) return false;
  }
  // A list that is present but has no entries passes: it grants nothing, unlike a null one.
  return true;
}

}  // namespace corvane::native::win32
