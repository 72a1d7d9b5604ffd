#include "native/head_request.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace corvane::native {
namespace {

// A server on 127.0.0.1 that answers one request with an empty 200 and keeps what it read.
class OneRequestServer {
 public:
  OneRequestServer() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, listener = listener_] { Serve(listener); });
  }
  ~OneRequestServer() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    WSACleanup();
  }

  int Port() const { return port_; }
  // What the client sent, once the request is over: a client that never came ends the
  // wait with nothing read rather than hanging it.
  std::string Request() {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Serve(SOCKET listener) {
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    char buffer[4096];
    while (request_.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(client, reply, sizeof reply - 1, 0);
    closesocket(client);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST(Win32HeadRequestTest, OneHeadRequestForThePathWithTheAgent) {
  OneRequestServer server;
  ASSERT_NE(server.Port(), 0);
  SendHeadRequest("http://127.0.0.1:" + std::to_string(server.Port()) + "/v1/bootstrap?x=1#part",
                  "CorvaneVPN certificate warm up", 5000);
  const std::string request = server.Request();
  EXPECT_EQ(request.rfind("HEAD /v1/bootstrap?x=1 HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("User-Agent: CorvaneVPN certificate warm up\r\n"), std::string::npos)
      << request;
}

TEST(Win32HeadRequestTest, AnAddressWithoutAPathAsksForTheRoot) {
  OneRequestServer server;
  ASSERT_NE(server.Port(), 0);
  SendHeadRequest("http://127.0.0.1:" + std::to_string(server.Port()), "agent", 5000);
  EXPECT_EQ(server.Request().rfind("HEAD / HTTP/1.1\r\n", 0), 0u);
}

// Nothing to report and nothing thrown: an address that is not one, or nobody listening.
TEST(Win32HeadRequestTest, FailuresAreSilent) {
  SendHeadRequest("not an address", "agent", 500);
  SendHeadRequest("ftp://127.0.0.1/", "agent", 500);
  SendHeadRequest("http://127.0.0.1:1/", "agent", 500);
}

}  // namespace
}  // namespace corvane::native
