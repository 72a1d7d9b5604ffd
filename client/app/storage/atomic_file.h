#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::storage {

// Replaces `path` with `data` so that a reader (or a restart after a crash) sees either the
// previous file or the complete new one, never a mixture. The new file gets `mode` before
// any byte is written. Returns false and fills `error` when the replacement did not happen;
// the previous content is then untouched.
bool writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t mode,
                         std::string *error = nullptr);

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path &path);

}  // namespace corvane::storage
