/*
 * Stores the connection stage as "key=value" lines in a text file and reads it back. Formatting
 * and parsing work on strings alone, while separate functions find the path, create missing
 * folders and move the bytes, so a caller combines them: format then write, or read then parse.
 * The two text halves depend on each other: values are flattened to one line on the way out
 * because the parser splits at each LF.
 */
#include "plugin/state_file.h"

#include <charconv>
#include <system_error>

#include "native/files.h"
#include "native/known_folders.h"

namespace corvane::plugin {
namespace {

// Keeps a value from forging a line: an error text "a\nstage=connected" would otherwise be parsed
// as a later stage line and win over the real one.
std::string OneLine(std::string text) {
  for (char &c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Leading white space skipped, an optional sign, the digits up to the first
// other character; 0 without digits or outside the 64-bit range.
std::int64_t ParseMillis(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  std::string_view rest = text.substr(at);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return 0;
  // The minus goes in before conversion so that the lowest 64-bit value still fits. A plus is
  // dropped, as from_chars does not accept one. " -12ab" gives "-12" and so -12.
  std::string digits(negative ? "-" : "");
  for (char c : rest) {
    if (c < '0' || c > '9') break;
    digits.push_back(c);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 9223372036854775808 is one above the maximum, so from_chars reports an error and the result is
  // 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

bool IsFolder(const std::string &path) {
  return native::GetPathKind(path) == native::PathKind::Directory;
}

}  // namespace

// Both separators count, which matters because AppendPathSegment can produce mixed paths such as
// "C:\data/x".
std::string GetParentDirectory(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash));
}

std::string AppendPathSegment(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  if (folder.back() == '\\' || folder.back() == '/') return std::string(folder) + std::string(name);
  return std::string(folder) + '/' + std::string(name);
}

std::string GetStateFilePath(const native::Environment &environment,
                             const std::string &executablePath) {
  std::string base = native::GetKnownFolderPath(native::KnownFolder::RoamingAppData, environment);
  if (base.empty()) base = GetParentDirectory(executablePath);
  return AppendPathSegment(AppendPathSegment(base, "CorvaneVPN"), "windows_state.txt");
}

// The match is exact and case-sensitive; any other word, or an empty one, counts as inactive.
bool IsActiveStage(const std::string &stage) {
  return stage == "preparing" || stage == "connecting" || stage == "connected" ||
         stage == "reconnecting" || stage == "disconnecting";
}

std::string FormatStateFile(const StageFields &fields, std::string_view engine) {
  return "stage=" + OneLine(fields.stage) + "\nactiveProfileId=" + OneLine(fields.activeProfileId) +
         "\nlastError=" + OneLine(fields.lastError) +
         "\nconnectedAtEpochMillis=" + std::to_string(fields.connectedAtEpochMillis) + "\n" +
         (engine.empty() ? std::string() : "engine=" + OneLine(std::string(engine)) + "\n");
}

// Keys missing from the content leave their fields as they were, so pass fresh fields to get
// defaults. A file without an engine line likewise leaves the caller's engine string unchanged.
void ParseStateFile(std::string_view content, StageFields &fields, std::string *engine) {
  while (!content.empty()) {
    const auto end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    // The last line may lack its LF. npos + 1 wraps to 0, so without this case the same text would
    // be parsed again forever.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    const auto equals = line.find('=');
    if (line.empty() || equals == std::string_view::npos) continue;
    // Only the first '=' splits, so "lastError=a=b" yields the value "a=b".
    const std::string_view key = line.substr(0, equals);
    const std::string value(line.substr(equals + 1));
    if (key == "stage") {
      // A stage line without a value reads as disconnected, never as an empty stage.
      fields.stage = value.empty() ? "disconnected" : value;
    } else if (key == "activeProfileId") {
      fields.activeProfileId = value;
    } else if (key == "lastError") {
      fields.lastError = value;
    } else if (key == "connectedAtEpochMillis") {
      fields.connectedAtEpochMillis = ParseMillis(value);
    } else if (key == "engine" && engine != nullptr) {
      *engine = value;
    }
  }
}

// Works from the deepest existing folder down: for "C:/a/b" with only "C:" present, the recursion
// creates "C:/a" before "C:/a/b". It ends because each parent is shorter than its folder. An empty
// path counts as done.
bool CreateDirectoryChain(const std::string &folder) {
  if (folder.empty() || IsFolder(folder)) return true;
  const std::string parent = GetParentDirectory(folder);
  if (!parent.empty() && parent != folder && !IsFolder(parent) && !CreateDirectoryChain(parent)) {
    return false;
  }
  std::error_code error;
  if (native::CreateFolder(folder, error)) return true;
  // Someone else may create the folder between the check and the call, which counts as success; a
  // plain file of that name does not.
  return error == std::errc::file_exists && IsFolder(folder);
}

bool WriteStateFile(const std::string &path, std::string_view content) {
  // A bare file name has no folder part, so nothing is created for it.
  const std::string folder = GetParentDirectory(path);
  if (!folder.empty() && !CreateDirectoryChain(folder)) return false;
  std::error_code error;
  return native::WriteFileInPlace(path, content, error);
}

// The caller's content changes only on success. A folder is turned away before any read, and the
// cause of a failure is not passed on.
bool ReadWholeFile(const std::string &path, std::string &content) {
  if (native::GetPathKind(path) == native::PathKind::Directory) return false;
  std::error_code error;
  std::optional<std::string> bytes = native::ReadFileLimited(path, kMaxStateFileBytes, error);
  if (!bytes) return false;
  content = std::move(*bytes);
  return true;
}

}  // namespace corvane::plugin
