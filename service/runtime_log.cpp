#include "service/runtime_log.h"

#include <cstdio>
#include <mutex>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"

namespace corvane::service {
namespace {

std::mutex &RuntimeLogMutex() {
  static std::mutex mutex;
  return mutex;
}

// Engine values (a server's name, a library's message) reach the log as they
// came; a line break or control byte among them could plant a line that looks
// like the service's own, so each is written as a visible escape instead.
void AppendPrintable(std::string &line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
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
      line.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    }
  }
}

}  // namespace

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

void AppendRuntimeLog(const std::string &engineFolder, std::string_view level,
                      std::string_view text, const native::Environment &environment,
                      native::Clock &clock) {
  std::lock_guard lock(RuntimeLogMutex());
  const std::string engine = EngineDataFolder(engineFolder, environment);
  if (engine.empty()) return;
  std::error_code error;
  if (!native::EnsureFolder(native::ParentDirectory(engine), native::FolderAccess::Default,
                            error) ||
      !native::EnsureFolder(engine, native::FolderAccess::Protected, error) ||
      !native::ProtectPath(engine)) {
    return;
  }
  native::AppendToFile(native::CombinePath(engine, kRuntimeLogFileName),
                       FormatRuntimeLogLine(clock.LocalTimeOfDay(), level, text),
                       kRuntimeLogLimitBytes, error);
}

}  // namespace corvane::service
