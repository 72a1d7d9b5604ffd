/*
 * Replaces a file so that readers find either the old contents or the complete new ones. The bytes
 * go into a new file beside the target, are checked and flushed, and only then is that file moved
 * over the target. Every failure after its creation goes through one helper that removes the
 * temporary file and reports the step.
 */
#include "common/files/atomic_file.h"

#include <windows.h>

#include "native/error_text.h"
#include "native/win32/file_handle.h"
#include "native/win32/wide_text.h"

namespace corvane::files {
namespace {

using native::win32::FileHandle;

std::error_code LastError() {
  return native::LastSystemError();
}

bool WriteAll(HANDLE file, std::string_view bytes, std::error_code &error) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger contents go out in pieces of at most 1 GiB.
    const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      error = LastError();
      return false;
    }
    // Success without progress would otherwise repeat forever.
    if (written == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

// The temporary file never follows a link of its name, and is only ever this call's: it is
// created new or not at all. MoveFileExW then replaces the target entry itself (a link at
// the target is replaced, not followed) and returns once the move is on the disk.
bool WriteFileAtomically(const std::string &path, std::string_view contents, std::uint32_t,
                         std::error_code &error, AtomicWriteStep *failedAt) {
  // Lets the code below set the step without asking each time whether the caller wants it.
  AtomicWriteStep ignored;
  AtomicWriteStep &step = failedAt != nullptr ? *failedAt : ignored;
  step = AtomicWriteStep::kNone;
  const std::wstring target = native::win32::Widen(path);
  const auto slash = target.find_last_of(L"/\\");
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  // The temporary file shares the target's folder, and so its volume, where a move is a rename:
  // "dir\a.txt" is prepared as "dir\.a.txt." and a random suffix.
  const std::wstring prefix =
      slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);

  std::wstring temporary;
  FileHandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary = prefix + L"." + name + L"." + native::win32::RandomSuffix();
    file = FileHandle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Only a name already taken is worth another suffix; other errors would come back each time.
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    error = LastError();
    step = AtomicWriteStep::kCreate;
    return false;
  }
  // Callers pass LastError() as an argument, so it is read before Close and DeleteFileW can
  // overwrite it. A code of zero becomes an I/O error, so that a failure never carries a success
  // code.
  const auto fail = [&](AtomicWriteStep at, std::error_code code) {
    file.Close();
    DeleteFileW(temporary.c_str());
    error = code ? code : std::make_error_code(std::errc::io_error);
    step = at;
    return false;
  };
  std::error_code writeError;
  if (!WriteAll(file.Get(), contents, writeError)) return fail(AtomicWriteStep::kWrite, writeError);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) return fail(AtomicWriteStep::kWrite, LastError());
  if (static_cast<std::uint64_t>(size.QuadPart) != contents.size()) {
    return fail(AtomicWriteStep::kWrite, std::make_error_code(std::errc::io_error));
  }
  if (!FlushFileBuffers(file.Get())) return fail(AtomicWriteStep::kWrite, LastError());
  // The handle was opened without sharing, so the move would fail while it is open.
  if (!file.Close()) return fail(AtomicWriteStep::kWrite, LastError());
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(AtomicWriteStep::kReplace, LastError());
  }
  return true;
}

}  // namespace corvane::files
