/*
 * Converts IP addresses between text and binary through the system's inet_pton and inet_ntop, with
 * the binary form in network byte order throughout.
 */
#include "native/ip_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace corvane::native {

std::optional<std::vector<unsigned char>> ParseIpAddress(const std::string &text) {
  std::vector<unsigned char> bytes(16);
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
    bytes.resize(4);
    return bytes;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return bytes;
  return std::nullopt;
}

bool ParseIpv4(const std::string &text, std::uint32_t &address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

std::string FormatIpv4(std::uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &value, text, sizeof text) != nullptr ? text : "";
}

}  // namespace corvane::native
