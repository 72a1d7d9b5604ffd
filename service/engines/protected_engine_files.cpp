#include "service/engines/protected_engine_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/unique_fd.h"
#include "service/runtime_log.h"

namespace corvane::service {

std::string EnsureProtectedEngineFolder(const std::string &engineFolder,
                                        const native::Environment &environment,
                                        native::ErrorCode &error) {
  const std::string programData =
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment);
  if (programData.empty()) {
    error = ENOENT;
    return {};
  }
  const std::string product = native::CombinePath(programData, kProductDataFolderName);
  const std::string engine = native::CombinePath(product, engineFolder);
  std::error_code io;
  if (!native::EnsureFolder(product, native::FolderAccess::Default, io) ||
      !native::EnsureFolder(engine, native::FolderAccess::Protected, io)) {
    error = static_cast<native::ErrorCode>(io.value());
    return {};
  }
  if (!native::ProtectPath(engine)) {
    error = native::LastErrorCode();
    return {};
  }
  return engine;
}

bool WriteProtectedFileThroughTemporary(const std::string &path, std::string_view bytes,
                                        ProtectedWriteStep &failedAt, native::ErrorCode &error) {
  const std::string temporary = path + ".tmp";
  native::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    failedAt = ProtectedWriteStep::Create;
    error = native::LastErrorCode();
    return false;
  }
  if (!native::ProtectPath(temporary)) {
    failedAt = ProtectedWriteStep::Create;
    error = native::LastErrorCode();
    fd.Reset();
    ::unlink(temporary.c_str());
    return false;
  }
  auto fail = [&](ProtectedWriteStep step, native::ErrorCode code) {
    fd.Reset();
    ::unlink(temporary.c_str());
    failedAt = step;
    error = code != 0 ? code : EIO;
    return false;
  };
  const ssize_t written = ::write(fd.Get(), bytes.data(), bytes.size());
  if (written < 0) return fail(ProtectedWriteStep::Write, native::LastErrorCode());
  if (static_cast<size_t>(written) != bytes.size()) return fail(ProtectedWriteStep::Write, EIO);
  if (::fsync(fd.Get()) != 0) return fail(ProtectedWriteStep::Write, native::LastErrorCode());
  fd.Reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const native::ErrorCode code = native::LastErrorCode();
    ::unlink(temporary.c_str());
    failedAt = ProtectedWriteStep::Activate;
    error = code;
    return false;
  }
  native::ProtectPath(path);
  return true;
}

}  // namespace corvane::service
