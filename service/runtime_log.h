#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "native/clock.h"
#include "native/environment.h"
#include "native/error_text.h"
#include "native/owned_folder.h"

namespace corvane::service {

// Name of the product's folder under program data.
inline constexpr char kProductDataFolderName[] = "CorvaneVPN";
inline constexpr char kRuntimeLogFileName[] = "runtime.log";
// A log above this size when a line is added is started afresh.
inline constexpr std::uint64_t kRuntimeLogLimitBytes = 0x400000;

// Appends text as printable characters: values from outside (a server's name,
// a library's message, a caller's path) could hold a line break or control
// byte that plants a line looking like the service's own, so each such byte
// is written as a visible escape (\r, \n, \t, \xHH) instead.
void AppendPrintable(std::string &line, std::string_view text);

// <program data>/CorvaneVPN/<engine folder>; empty without a program-data folder.
std::string EngineDataFolder(const std::string &engineFolder,
                             const native::Environment &environment = native::ProcessEnvironment());

// The engine's data folder, held by handle: <program data>/CorvaneVPN (0755)
// and the engine folder in it (protected, 0700, applied again every time),
// each opened without following a link and each the service's own: one that
// someone else made first is moved aside and made anew before anything is
// written. False with the error when it cannot be had.
bool OpenProtectedEngineFolder(const std::string &engineFolder,
                               const native::Environment &environment, native::FolderHandle &folder,
                               native::ErrorCode &error);

// Appends "HH:MM:SS.mmm [level] text\r\n" to the engine's runtime.log in its
// protected folder. Never fails: a line that cannot be written is dropped.
// All appends of the process are serialised, so lines never interleave.
void AppendRuntimeLog(const std::string &engineFolder, std::string_view level,
                      std::string_view text,
                      const native::Environment &environment = native::ProcessEnvironment(),
                      native::Clock &clock = native::DefaultClock());

// The log line for a time of day, as written to the file: always one line of
// printable text, control bytes of the level and text written as escapes
// ("\n", "\r", "\t", "\x1B").
std::string FormatRuntimeLogLine(const native::LocalTime &time, std::string_view level,
                                 std::string_view text);

}  // namespace corvane::service
