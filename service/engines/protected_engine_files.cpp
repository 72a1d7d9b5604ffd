/*
 * Replaces one file in a folder by writing a temporary sibling, flushing it and renaming it over
 * the target, so that opening the name finds the old or the new content and not a partial one.
 * Once the temporary file exists, the steps that can return false share one local handler that
 * closes and removes it.
 */
#include "service/engines/protected_engine_files.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::service {

bool WriteProtectedFileThroughTemporary(const native::FolderHandle &folder, const std::string &name,
                                        std::string_view bytes, ProtectedWriteStep &failedAt,
                                        native::ErrorCode &error) {
  const std::string temporary = name + ".tmp";
  std::error_code io;
  // Exclusive: a temporary file someone left with an open handle is removed,
  // never written into.
  native::UniqueFd fd = native::CreateFileExclusively(folder, temporary, io);
  if (!fd) {
    failedAt = ProtectedWriteStep::Create;
    error = static_cast<native::ErrorCode>(io.value());
    return false;
  }
  // LastErrorCode() is evaluated as an argument, before the closing and removal here can overwrite
  // errno.
  auto fail = [&](ProtectedWriteStep step, native::ErrorCode code) {
    fd.Reset();
    native::RemoveFolderEntry(folder, temporary);
    failedAt = step;
    error = code != 0 ? code : EIO;
    return false;
  };
  const ssize_t written = ::write(fd.Get(), bytes.data(), bytes.size());
  if (written < 0) return fail(ProtectedWriteStep::Write, native::LastErrorCode());
  // A short write sets no errno, so EIO is reported for it.
  if (static_cast<size_t>(written) != bytes.size()) return fail(ProtectedWriteStep::Write, EIO);
  if (::fsync(fd.Get()) != 0) return fail(ProtectedWriteStep::Write, native::LastErrorCode());
  fd.Reset();
  if (!native::RenameInFolder(folder, temporary, name, io)) {
    return fail(ProtectedWriteStep::Activate, static_cast<native::ErrorCode>(io.value()));
  }
  ::fsync(folder.Fd());
  return true;
}

}  // namespace corvane::service
