#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace corvane::api::testing {

// The floor of a receive: one GET to a server on 127.0.0.1 over a plain blocking socket, its
// body read straight into a buffer of its announced size. A kept-alive connection, as the
// client's pool keeps one; reopened when the server has closed it.
class PlainGet {
 public:
  PlainGet(int port, std::string path) : port_(port), path_(std::move(path)) {}
  ~PlainGet() { disconnect(); }
  PlainGet(const PlainGet &) = delete;
  PlainGet &operator=(const PlainGet &) = delete;

  // The body's size, or 0 when the exchange failed.
  std::size_t fetch() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (socket_ < 0 && !connect()) return 0;
      if (const std::optional<std::size_t> length = exchange()) return *length;
      disconnect();
    }
    return 0;
  }

 private:
  bool connect() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
      return true;
    }
    disconnect();
    return false;
  }

  void disconnect() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  // None when the connection was closed before an answer; 0 when the answer was unusable.
  std::optional<std::size_t> exchange() {
    const std::string request = "GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return std::nullopt;
    }
    std::string head;
    std::size_t end = std::string::npos;
    char piece[4096];
    while (end == std::string::npos) {
      const ssize_t got = ::recv(socket_, piece, sizeof piece, 0);
      if (got <= 0) return head.empty() ? std::nullopt : std::optional<std::size_t>(0);
      head.append(piece, static_cast<std::size_t>(got));
      end = head.find("\r\n\r\n");
    }
    const std::size_t lengthAt = head.find("Content-Length: ");
    if (lengthAt == std::string::npos || lengthAt > end) return 0;
    const std::size_t length = std::strtoull(head.c_str() + lengthAt + 16, nullptr, 10);
    // A new buffer for every answer, as the client fills one for every answer.
    body_.reset(new char[length]);
    std::size_t have = std::min(length, head.size() - (end + 4));
    std::memcpy(body_.get(), head.data() + end + 4, have);
    while (have < length) {
      const ssize_t got = ::recv(socket_, body_.get() + have, length - have, 0);
      if (got <= 0) return 0;
      have += static_cast<std::size_t>(got);
    }
    return length;
  }

  int port_;
  std::string path_;
  int socket_ = -1;
  std::unique_ptr<char[]> body_;
};

}  // namespace corvane::api::testing
