/*
 * Keeps the values of a Run key as files in one folder, a file per value, named after the value.
 * RunKeyFolder derives the folder from the roaming application data folder, and CreateRunKey hands
 * it to a FolderRunKey. Reading, writing and deleting first pass through ValuePath, which checks
 * the name and builds the file path. Failures are reported as errno values in the ErrorCode
 * argument.
 */
#include "native/run_key.h"

#include <cerrno>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"

namespace corvane::native {
namespace {

// A value file: the type number, a line feed, then the data bytes.
class FolderRunKey final : public RunKey {
 public:
  explicit FolderRunKey(std::string folder) : folder_(std::move(folder)) {}

  std::optional<RegistryValue> QueryValue(const std::string &name, ErrorCode &error) override {
    std::string path;
    if (!ValuePath(name, path, error)) return std::nullopt;
    if (GetPathKind(path) != PathKind::File) {
      error = ENOENT;
      return std::nullopt;
    }
    std::error_code readError;
    auto text = ReadFileLimited(path, kMaxValueFileBytes, readError);
    if (!text) {
      error = static_cast<ErrorCode>(readError.value());
      return std::nullopt;
    }
    const auto lineEnd = text->find('\n');
    // The first character that is not a digit must be the line feed, with at least one digit
    // before it. "1\nabc" gives type 1 and the data "abc", while "\nabc" and "1x\nabc" are refused
    // with EINVAL.
    if (lineEnd == std::string::npos || lineEnd == 0 ||
        text->find_first_not_of("0123456789") != lineEnd) {
      error = EINVAL;
      return std::nullopt;
    }
    RegistryValue value;
    value.type = static_cast<RegistryValueType>(std::stoul(text->substr(0, lineEnd)));
    // Only the first line feed divides the file, so the data may hold further ones and comes back
    // unchanged.
    value.data = text->substr(lineEnd + 1);
    return value;
  }

  bool CreateKey(ErrorCode &error) override {
    if (folder_.empty()) {
      error = ENOENT;
      return false;
    }
    std::error_code created;
    if (!EnsureFolderTree(folder_, created)) {
      error = static_cast<ErrorCode>(created.value());
      return false;
    }
    return true;
  }

  bool SetValue(const std::string &name, const RegistryValue &value, ErrorCode &error) override {
    std::string path;
    if (!ValuePath(name, path, error)) return false;
    const std::string text =
        std::to_string(static_cast<std::uint32_t>(value.type)) + "\n" + value.data;
    std::error_code written;
    if (!WriteFileAtomically(path, text, written)) {
      error = static_cast<ErrorCode>(written.value());
      return false;
    }
    return true;
  }

  bool DeleteValue(const std::string &name, ErrorCode &error) override {
    std::string path;
    if (!ValuePath(name, path, error)) return false;
    if (GetPathKind(path) != PathKind::File) {
      error = ENOENT;
      return false;
    }
    std::error_code removed;
    if (!RemoveFile(path, removed)) {
      error = static_cast<ErrorCode>(removed.value());
      return false;
    }
    return true;
  }

 private:
  // 65536 bytes, counting the type line as well as the data.
  static constexpr std::uint64_t kMaxValueFileBytes = 1 << 16;

  // Value names become file names: anything that could leave the folder is
  // refused.
  bool ValuePath(const std::string &name, std::string &path, ErrorCode &error) const {
    // An empty folder means no application data folder was found; without this check the name
    // alone would be left to form the path.
    if (folder_.empty()) {
      error = ENOENT;
      return false;
    }
    // The explicit length 3 keeps the zero byte in the set; built from the bare literal, the
    // string would end before it.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
      error = EINVAL;
      return false;
    }
    path = CombinePath(folder_, name);
    return true;
  }

  std::string folder_;
};

}  // namespace

// Empty when the known folder is not available; a FolderRunKey made from that fails its calls with
// ENOENT.
std::string RunKeyFolder(const Environment &environment) {
  const std::string root = GetKnownFolderPath(KnownFolder::RoamingAppData, environment);
  if (root.empty()) return {};
  return CombinePath(root,
                     "Registry/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Run");
}

std::unique_ptr<RunKey> CreateRunKey(const Environment &environment) {
  return std::make_unique<FolderRunKey>(RunKeyFolder(environment));
}

}  // namespace corvane::native
