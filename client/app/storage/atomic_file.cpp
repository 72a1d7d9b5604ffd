#include "client/app/storage/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane::storage {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";

void setError(std::string *error, const std::string &what) {
  if (error != nullptr) {
    *error = what + ": " + std::strerror(errno);
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The rename is only durable once the directory entry itself reaches the disk.
void syncDirectory(const std::filesystem::path &directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t mode,
                         std::string *error) {
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string pattern = path.string() + std::string(kTemporaryMarker) + "XXXXXX";
  // mkstemp creates the file 0600, so nothing is ever readable by others before fchmod.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    setError(error, "cannot create a temporary file in " + directory.string());
    return false;
  }
  const std::string temporary = pattern;
  bool ok = ::fchmod(fd, mode) == 0;
  if (!ok) setError(error, "cannot set the permissions of " + temporary);
  if (ok && !writeAll(fd, data)) {
    ok = false;
    setError(error, "cannot write " + temporary);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    setError(error, "cannot flush " + temporary);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    setError(error, "cannot close " + temporary);
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    setError(error, "cannot replace " + path.string());
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncDirectory(directory);
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

}  // namespace corvane::storage
