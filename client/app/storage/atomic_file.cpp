/*
 * Wraps the shared atomic writer so that a failure comes back as one readable line, and reads
 * whole files as raw bytes.
 */
#include "client/app/storage/atomic_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/files/atomic_file.h"

namespace corvane::storage {

bool writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t mode,
                         std::string *error) {
  std::error_code io;
  files::AtomicWriteStep failedAt = files::AtomicWriteStep::kNone;
  if (files::WriteFileAtomically(path.string(), data, mode, io, &failedAt)) return true;
  if (error != nullptr) {
    // A bare file name has an empty parent path; "a.json" is then reported against ".", the
    // working directory.
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    switch (failedAt) {
      case files::AtomicWriteStep::kReplace:
        *error = "cannot replace " + path.string();
        break;
      case files::AtomicWriteStep::kWrite:
        *error = "cannot write " + path.string();
        break;
      default:
        *error = "cannot create a temporary file in " + directory.string();
        break;
    }
    *error += ": " + io.message();
  }
  return false;
}

std::optional<std::string> readWholeFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file sets only the fail bit of content, which is not looked at, so it returns an
  // empty text rather than nothing.
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

}  // namespace corvane::storage
