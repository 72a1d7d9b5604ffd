/*
 * Finds the running program, resolves and compares paths, and searches PATH for a program.
 */
#include "native/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "native/files.h"

namespace corvane::native {

std::string GetModuleFilePath() {
  std::vector<char> buffer(260);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return {};
    // readlink cuts a long target without an error, so a nearly full buffer counts as cut: 259
    // bytes in 260 lead to a retry with 520.
    if (static_cast<size_t>(length) < buffer.size() - 1) return std::string(buffer.data(), length);
    if (buffer.size() >= 1u << 20) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool ResolveFinalPath(const std::string &path, std::string &finalPath) {
  if (path.empty()) return false;
  // realpath allocates the result with malloc, hence free as the deleter; it fails for a path that
  // does not exist.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return false;
  finalPath = resolved.get();
  return !finalPath.empty();
}

bool PathsEqual(const std::string &left, const std::string &right) {
  return left == right;
}

// The first match in PATH order wins. Empty entries, as in "/usr/bin::/bin", are skipped and not
// taken as the current folder.
std::string FindProgramOnPath(const Environment &environment, const std::string &fileName) {
  const std::string path = environment.Get("PATH").value_or(std::string());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string folder = path.substr(start, colon - start);
    if (!folder.empty()) {
      const std::string candidate = CombinePath(folder, fileName);
      if (ExistsAsFile(candidate)) return candidate;
    }
    start = colon + 1;
  }
  return {};
}

}  // namespace corvane::native
