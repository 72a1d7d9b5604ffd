#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::files {

// The step of a replacement that failed.
enum class AtomicWriteStep {
  kNone,
  kCreate,   // the temporary file could not be made (or given its mode)
  kWrite,    // its contents could not be written, counted or flushed
  kReplace,  // it could not be renamed over the file
};

// Replaces the file at `path` in one step, so a reader (or a restart after a
// crash) sees either the previous file or the whole new one: a fresh hidden
// temporary file beside it, created exclusively, filled with a count check,
// flushed, then moved over the file. On failure the file is untouched, the
// temporary file is gone, `error` is the platform's own error and `failedAt`
// (when given) names the step. `mode` is the file's permission bits where the
// platform keeps them (POSIX); on Windows the file takes its folder's access list.
bool WriteFileAtomically(const std::string &path, std::string_view contents, std::uint32_t mode,
                         std::error_code &error, AtomicWriteStep *failedAt = nullptr);

}  // namespace corvane::files
