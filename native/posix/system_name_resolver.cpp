/*
 * Resolves a host name to a single IPv4 address with the system resolver, blocking the caller
 * until it answers.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "native/interface_dns.h"

namespace corvane::native {

namespace {

class SystemNameResolver final : public NameResolver {
 public:
  bool ResolveIpv4(const std::string &host, std::uint32_t &address) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *results = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
      return false;
    }
    // The first result wins, in network byte order. The cast holds because the hints admit only
    // AF_INET, and the address is copied before the list is freed.
    address = reinterpret_cast<const sockaddr_in *>(results->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(results);
    return true;
  }
};

}  // namespace

std::unique_ptr<NameResolver> CreateSystemNameResolver() {
  return std::make_unique<SystemNameResolver>();
}

}  // namespace corvane::native
