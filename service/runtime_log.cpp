/*
 * Writes the engines' runtime logs. AppendRuntimeLog takes one process-wide lock, opens the
 * engine's protected folder anew for each line, formats the line and appends it by folder handle
 * rather than by path. Both level and text pass through AppendPrintable, so the only raw line
 * break in a line is the one that ends it.
 */
#include "service/runtime_log.h"

#include <cstdio>
#include <mutex>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"

namespace corvane::service {
namespace {

// A function-local static is created on first use, thread-safely, so logging works even during the
// start-up of other static objects.
std::mutex &RuntimeLogMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void AppendPrintable(std::string &line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and would
    // be escaped; as 195 it passes through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      // The escape byte 0x1B gives digits 1 and 11, written as \x1B.
      line.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    }
  }
}

// Only builds the path; it neither creates nor checks the folder.
std::string EngineDataFolder(const std::string &engineFolder,
                             const native::Environment &environment) {
  const std::string programData =
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment);
  if (programData.empty()) return {};
  return native::CombinePath(native::CombinePath(programData, kProductDataFolderName),
                             engineFolder);
}

std::string FormatRuntimeLogLine(const native::LocalTime &time, std::string_view level,
                                 std::string_view text) {
  char stamp[32];
  // The remainders cap each field at two or three digits, so the stamp takes 13 characters and
  // always fits the buffer.
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u ", time.hours % 100, time.minutes % 100,
                time.seconds % 100, time.milliseconds % 1000);
  std::string line(stamp);
  line.append("[");
  AppendPrintable(line, level);
  line.append("] ");
  AppendPrintable(line, text);
  line.append("\r\n");
  return line;
}

bool OpenProtectedEngineFolder(const std::string &engineFolder,
                               const native::Environment &environment, native::FolderHandle &folder,
                               native::ErrorCode &error) {
  const std::string programData =
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment);
  if (programData.empty()) {
    error = native::FileNotFoundErrorCode();
    return false;
  }
  native::FolderHandle root, product;
  std::error_code io;
  // Each folder is opened through the handle of the one above it, and the first failure ends the
  // chain with its error in io.
  if (!native::OpenFolder(programData, root, io) ||
      !native::OpenOwnedFolder(root, kProductDataFolderName, native::OwnedFolderAccess::Shared,
                               product, io) ||
      !native::OpenOwnedFolder(product, engineFolder, native::OwnedFolderAccess::Protected, folder,
                               io)) {
    error = static_cast<native::ErrorCode>(io.value());
    return false;
  }
  return true;
}

void AppendRuntimeLog(const std::string &engineFolder, std::string_view level,
                      std::string_view text, const native::Environment &environment,
                      native::Clock &clock) {
  std::lock_guard lock(RuntimeLogMutex());
  native::FolderHandle engine;
  native::ErrorCode code = 0;
  if (!OpenProtectedEngineFolder(engineFolder, environment, engine, code)) return;
  // Never a FIFO or a link: either could stall this writer under its lock or
  // send the line elsewhere.
  const std::string line = FormatRuntimeLogLine(clock.LocalTimeOfDay(), level, text);
  std::error_code error;
  native::AppendToOwnedFile(engine, kRuntimeLogFileName, line, kRuntimeLogLimitBytes, error);
}

}  // namespace corvane::service
