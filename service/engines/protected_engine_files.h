#pragma once

#include <string>
#include <string_view>

#include "native/environment.h"
#include "native/error_text.h"
#include "native/posix/owned_folder.h"
#include "service/runtime_log.h"

namespace corvane::service {

enum class ProtectedWriteStep { None, Create, Write, Activate };

// Writes the bytes to "<name>.tmp" in the folder (created exclusively and
// protected, after any entry of that name is removed, one write, count
// checked, flushed) and moves it over the file. On failure the temporary
// file is gone and `failedAt` names the step.
bool WriteProtectedFileThroughTemporary(const native::FolderHandle &folder, const std::string &name,
                                        std::string_view bytes, ProtectedWriteStep &failedAt,
                                        native::ErrorCode &error);

}  // namespace corvane::service
