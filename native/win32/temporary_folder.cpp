#include "native/temporary_folder.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::native {

TemporaryFolder::TemporaryFolder(const std::string &prefix) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH)
    throw std::runtime_error("Unable to find the temporary folder");
  // GetTempPathW ends in a separator; the folder's own name is never reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder =
        std::wstring(base, length) + win32::Widen(prefix) + L"-" + win32::RandomSuffix();
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = win32::Narrow(folder);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("Unable to create a temporary folder for " + prefix);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(win32::Widen(path_)), ignored);
}

}  // namespace corvane::native
