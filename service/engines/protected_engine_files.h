#pragma once

#include <string>
#include <string_view>

#include "native/environment.h"
#include "native/error_text.h"

namespace corvane::service {

// <program data>/CorvaneVPN/<engine folder>, the product folder made with
// default rights when missing, the engine folder protected (again, every time).
// Empty with the error when it cannot be had.
std::string EnsureProtectedEngineFolder(const std::string &engineFolder,
                                        const native::Environment &environment,
                                        native::ErrorCode &error);

enum class ProtectedWriteStep { None, Create, Write, Activate };

// Writes the bytes to "<path>.tmp" (created protected, truncated, one write,
// count checked, flushed) and moves it over the path. On failure the
// temporary file is gone and `failedAt` names the step.
bool WriteProtectedFileThroughTemporary(const std::string &path, std::string_view bytes,
                                        ProtectedWriteStep &failedAt, native::ErrorCode &error);

}  // namespace corvane::service
