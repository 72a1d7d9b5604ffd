#include "native/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace corvane::native {

std::string GetModuleFilePath() {
  std::vector<char> buffer(260);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return {};
    if (static_cast<size_t>(length) < buffer.size() - 1) return std::string(buffer.data(), length);
    if (buffer.size() >= 1u << 20) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool ResolveFinalPath(const std::string &path, std::string &finalPath) {
  if (path.empty()) return false;
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return false;
  finalPath = resolved.get();
  return !finalPath.empty();
}

bool PathsEqual(const std::string &left, const std::string &right) {
  return left == right;
}

}  // namespace corvane::native
