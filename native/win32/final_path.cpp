/*
 * Resolves a path by opening the file and asking Windows for the handle's own name, and compares
 * paths by their characters alone. The first therefore needs an existing file or folder, while the
 * second never touches the disk.
 */
#include "native/win32/final_path.h"

#include <windows.h>

#include <vector>

namespace corvane::native::win32 {

bool FinalPathOf(const std::wstring &path, std::wstring &finalPath) {
  if (path.empty()) return false;
  // Attributes alone: a file open elsewhere, even for writing, still resolves.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  // Without a buffer the call returns the length with its terminator, but a successful second call
  // leaves the terminator out, so a length below the buffer size means the whole name fitted.
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
  bool resolved = false;
  if (needed > 0 && needed <= 32768) {
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
    if (length > 0 && length < buffer.size()) {
      finalPath.assign(buffer.data(), length);
      resolved = true;
    }
  }
  CloseHandle(file);
  if (!resolved) return false;
  // The longer prefix goes first, since the shorter one matches it too: \\?\UNC\srv\a becomes
  // \\srv\a and \\?\C:\a becomes C:\a.
  if (finalPath.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    finalPath = L"\\\\" + finalPath.substr(8);
  } else if (finalPath.rfind(L"\\\\?\\", 0) == 0) {
    finalPath.erase(0, 4);
  }
  return true;
}

bool SamePathText(const std::wstring &left, const std::wstring &right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace corvane::native::win32
