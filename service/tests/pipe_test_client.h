#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "common/manager_pipe/manager_frame.h"
#include "native/pipe_client.h"
#include "native/posix/unique_fd.h"
#include "native/posix/unix_socket.h"

namespace corvane::service::testing {

// A raw client of the manager pipe for tests: exact bytes in, everything the
// server sends until it closes out.
class RawPipeClient {
 public:
  // Connects, retrying while the server is still starting (up to 5 s).
  explicit RawPipeClient(const std::string &path) {
    sockaddr_un address{};
    socklen_t length = 0;
    native::detail::MakeSocketAddress(path, address, length);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      native::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(socket.Get(), reinterpret_cast<sockaddr *>(&address), length) == 0) {
        timeval limit{10, 0};
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        socket_ = std::move(socket);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool Connected() const { return socket_.Valid(); }
  int Fd() const { return socket_.Get(); }

  // Waits for the service's greeting and then sends, as the app does. When a
  // refusal comes in the greeting's place, nothing is sent and the refusal is
  // what ReceiveAll returns.
  bool Send(const std::string &bytes) {
    if (!greeted_) {
      greeted_ = true;
      std::string first;
      char buffer[4096];
      while (first.size() < manager_pipe::kManagerFrameHeaderBytes) {
        const ssize_t got =
            ::recv(socket_.Get(), buffer, manager_pipe::kManagerFrameHeaderBytes - first.size(), 0);
        if (got <= 0) break;
        first.append(buffer, static_cast<std::size_t>(got));
      }
      manager_pipe::ManagerFrameHeader::Bytes header{};
      std::copy_n(first.begin(), std::min(first.size(), header.size()), header.begin());
      if (first.size() < header.size() ||
          !manager_pipe::ManagerFrameHeader::Decode(header).IsGreeting()) {
        pending_ = std::move(first);
        return false;
      }
    }
    return SendUnprompted(bytes);
  }

  // Sends at once, greeting or not: what a client that writes first does.
  bool SendUnprompted(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent =
          ::send(socket_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Everything until the server closes (or 10 s pass).
  // The next count bytes the server sends (fewer when it closes first).
  std::string Receive(std::size_t count) {
    std::string received;
    char buffer[4096];
    while (received.size() < count) {
      const ssize_t got =
          ::recv(socket_.Get(), buffer, std::min(sizeof buffer, count - received.size()), 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    greeted_ = true;
    return received;
  }

  // A greeting that nothing was sent after is left out.
  std::string ReceiveAll() {
    std::string received = std::move(pending_);
    pending_.clear();
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::recv(socket_.Get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    if (!greeted_ && received.starts_with(GreetingBytes())) {
      received.erase(0, manager_pipe::kManagerFrameHeaderBytes);
    }
    return received;
  }

  static std::string GreetingBytes() {
    const auto bytes = manager_pipe::ManagerFrameHeader::Greeting().Encode();
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }

  void Close() { socket_.Reset(); }

 private:
  native::UniqueFd socket_;
  bool greeted_ = false;
  std::string pending_;
};

inline std::string RequestBytes(std::uint32_t command, const std::string &payload,
                                std::uint32_t magic = manager_pipe::kManagerFrameMagic,
                                std::uint32_t version = manager_pipe::kManagerFrameVersion) {
  const manager_pipe::ManagerFrameHeader header{magic, version, command,
                                                static_cast<std::uint32_t>(payload.size())};
  const auto bytes = header.Encode();
  return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()) + payload;
}

inline std::string HeaderOnly(std::uint32_t command, std::uint32_t length) {
  const auto bytes =
      manager_pipe::ManagerFrameHeader{manager_pipe::kManagerFrameMagic, 1, command, length}
          .Encode();
  return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

struct ParsedReply {
  bool valid = false;
  std::uint32_t status = 0xFFFFFFFF;
  std::uint32_t length = 0;
  std::string text;
  std::size_t trailing = 0;  // bytes after the announced text
};

inline ParsedReply ParseReply(const std::string &bytes) {
  ParsedReply reply;
  if (bytes.size() < manager_pipe::kManagerFrameHeaderBytes) return reply;
  manager_pipe::ManagerFrameHeader::Bytes header{};
  std::copy_n(bytes.begin(), header.size(), header.begin());
  const auto decoded = manager_pipe::ManagerFrameHeader::Decode(header);
  reply.valid = decoded.IsValid();
  reply.status = decoded.code;
  reply.length = decoded.length;
  reply.text = bytes.substr(manager_pipe::kManagerFrameHeaderBytes, decoded.length);
  const std::size_t used = manager_pipe::kManagerFrameHeaderBytes + reply.text.size();
  reply.trailing = bytes.size() > used ? bytes.size() - used : 0;
  return reply;
}

// Sends one request on its own connection and parses the reply.
inline ParsedReply Exchange(const std::string &path, const std::string &request) {
  RawPipeClient client(path);
  if (!client.Connected()) return {};
  client.Send(request);
  return ParseReply(client.ReceiveAll());
}

}  // namespace corvane::service::testing
