/*
 * Keeps the last reported status of a service as key=value lines in its record folder, and judges
 * on reading whether the process that reported it is still the same one. A process is identified
 * by its id together with its start time, since the system reuses ids. Writing replaces the status
 * file atomically, so a reader meets either the old text or the new one.
 */
#include "native/posix/service_record.h"

#include <sstream>

#include "native/files.h"
#include "native/paths.h"

namespace corvane::native::detail {
namespace {

constexpr char kStatusFile[] = "status";

}  // namespace

// Reads field 22 of /proc/<pid>/stat, which counts clock ticks since boot. Zombie and dead
// processes give nullopt, like a process that is gone.
std::optional<unsigned long long> ProcessStartTime(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  std::error_code error;
  const auto stat = ReadFileLimited("/proc/" + std::to_string(pid) + "/stat", 8192, error);
  if (!stat) return std::nullopt;
  // Fields after the command name, which is in parentheses and may hold blanks.
  const auto close = stat->rfind(')');
  // Searching for the last parenthesis matters because the name may contain one: in "42 (a) b) S
  // 1", the fields resume at "S", which is field 3.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skip;
  for (int field = 4; field < 22; ++field) fields >> skip;  // fields 4 to 21
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

bool OpenServiceRecords(const std::string &records, bool create, FolderHandle &services,
                        std::error_code &error) {
  return OpenOwnedFolderAt(records, OwnedFolderAccess::Shared, create, services, error);
}

// The create flag applies to both levels, the shared parent and the protected record folder.
// Without it, a record that cannot be opened is reported as no_such_file_or_directory.
bool OpenServiceRecord(const std::string &records, const std::string &name, bool create,
                       FolderHandle &folder, std::error_code &error) {
  FolderHandle services;
  if (!OpenServiceRecords(records, create, services, error)) return false;
  if (create) return OpenOwnedFolder(services, name, OwnedFolderAccess::Protected, folder, error);
  if (OpenExistingOwnedFolder(services, name, folder)) return true;
  error = std::make_error_code(std::errc::no_such_file_or_directory);
  return false;
}

bool WriteServiceStatus(const FolderHandle &folder, const StoredStatus &stored) {
  std::ostringstream text;
  text << "state=" << static_cast<std::uint32_t>(stored.status.state) << '\n'
       << "controls=" << stored.status.controlsAccepted << '\n'
       << "exit=" << stored.status.exitCode << '\n'
       << "wait=" << stored.status.waitHintMillis << '\n'
       << "pid=" << stored.status.processId << '\n'
       << "start=" << stored.processStartTime << '\n';
  std::error_code error;
  return WriteFileAtomically(folder, kStatusFile, text.str(), error);
}

// Lines without an equals sign and unknown keys are skipped, and absent keys keep their defaults.
// A value that is not a number rejects the whole file, even under an unknown key.
std::optional<StoredStatus> ReadServiceStatus(const FolderHandle &folder) {
  const auto text = ReadRegularFile(folder, kStatusFile, 4096);
  if (!text) return std::nullopt;
  StoredStatus stored;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    unsigned long long value = 0;
    try {
      value = std::stoull(line.substr(equals + 1));
    } catch (...) {
      return std::nullopt;
    }
    if (key == "state") {
      // The range is checked before the cast, so no number outside 1 to 4 becomes a ServiceState.
      if (value < 1 || value > 4) return std::nullopt;
      stored.status.state = static_cast<ServiceState>(value);
    } else if (key == "controls") {
      stored.status.controlsAccepted = static_cast<std::uint32_t>(value);
    } else if (key == "exit") {
      stored.status.exitCode = static_cast<std::uint32_t>(value);
    } else if (key == "wait") {
      stored.status.waitHintMillis = static_cast<std::uint32_t>(value);
    } else if (key == "pid") {
      stored.status.processId = static_cast<std::uint32_t>(value);
    } else if (key == "start") {
      stored.processStartTime = value;
    }
  }
  return stored;
}

ServiceStatus LiveServiceStatus(const FolderHandle &folder) {
  const auto stored = ReadServiceStatus(folder);
  if (!stored) return ServiceStatus{};
  ServiceStatus status = stored->status;
  if (status.state == ServiceState::Stopped) {
    status.processId = 0;
    return status;
  }
  const auto start = ProcessStartTime(status.processId);
  // With pid 500 stored at start 1000, a later process 500 that started at 9000 does not match, so
  // the service is not taken for running.
  if (!start || *start != stored->processStartTime) {
    // Ended without reporting stopped: a crash, as the service manager sees it.
    status = ServiceStatus{};
    status.exitCode = 1067;
  }
  return status;
}

}  // namespace corvane::native::detail
