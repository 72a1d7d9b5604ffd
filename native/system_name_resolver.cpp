/*
 * Resolves a host name to one IPv4 address through the system's getaddrinfo. The Winsock start is
 * a member of the resolver, so it lasts exactly as long as the resolver does.
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "native/interface_dns.h"

namespace corvane::native {

namespace {

#ifdef _WIN32
// Winsock counts its starts, so the resolver holds one of its own whoever else does.
struct WinsockStarted {
  WinsockStarted() {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  // A failed start must not be balanced by a cleanup, which would take away another user's count.
  ~WinsockStarted() {
    if (started) WSACleanup();
  }
  bool started = false;
};
#else
struct WinsockStarted {
  bool started = true;
};
#endif

class SystemNameResolver final : public NameResolver {
 public:
  bool ResolveIpv4(const std::string &host, std::uint32_t &address) override {
    if (!winsock_.started) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type avoids a repeated entry per type for the same address.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
      return false;
    }
    // Takes the first result, in network byte order, and copies it before the list is freed.
    address = reinterpret_cast<const sockaddr_in *>(results->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(results);
    return true;
  }

 private:
  WinsockStarted winsock_;
};

}  // namespace

std::unique_ptr<NameResolver> CreateSystemNameResolver() {
  return std::make_unique<SystemNameResolver>();
}

}  // namespace corvane::native
