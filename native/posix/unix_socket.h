#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace corvane::native::detail {

// Fills a Unix-domain socket address; false when the path does not fit.
bool MakeSocketAddress(const std::string &path, sockaddr_un &address, socklen_t &length);

}  // namespace corvane::native::detail
