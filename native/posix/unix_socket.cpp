/*
 * Turns a path into a socket address, refusing an empty, overlong or zero-bearing path before any
 * byte of it is copied.
 */
#include "native/posix/unix_socket.h"

#include <cstddef>
#include <cstring>

namespace corvane::native::detail {

bool MakeSocketAddress(const std::string &path, sockaddr_un &address, socklen_t &length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string::npos) {
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // The length counts the closing zero that the memset left behind the path.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace corvane::native::detail
