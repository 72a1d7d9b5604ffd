#pragma once

#include <filesystem>

namespace corvane::storage {

// The per-user folder of the application's own files (preferences, secure store, logs),
// created when missing. Tests pass their own folder to the stores instead.
std::filesystem::path defaultAppSupportFolder();

// Creates the folder (and its parents) when it is missing, before any store writes into it:
// the stores refuse to write into a folder that is not there, and the first start's one-time
// markers would be lost with them. False when it is still missing.
bool ensureAppSupportFolder(const std::filesystem::path &folder);

}  // namespace corvane::storage
