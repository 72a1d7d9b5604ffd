#pragma once

#include <filesystem>

namespace corvane::storage {

// The per-user folder of the application's own files (preferences, secure store, logs),
// created when missing. Tests pass their own folder to the stores instead.
std::filesystem::path defaultAppSupportFolder();

}  // namespace corvane::storage
