#pragma once

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::api::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One scripted answer of the fake backend.
struct FakeResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";  // empty: the server's default (text/plain)
  FakeHeaders headers;
  // The server holds the whole answer back this long.
  std::chrono::milliseconds delayBeforeHeaders{0};
  // The status line and headers go out at once; a non-empty body follows after this long.
  std::chrono::milliseconds stallAfterHeaders{0};

  static FakeResponse json(int status, std::string body);
  static FakeResponse text(int status, std::string body, std::string contentType = "text/plain");
};

// What the backend received, as it received it.
struct RecordedRequest {
  std::string method;
  std::string path;  // without the query
  FakeHeaders query;
  FakeHeaders headers;  // names as sent
  std::string body;
  int remotePort = 0;         // tells connections apart
  std::string remoteAddress;  // the address the connection came from, as the server saw it

  // The first value of a header, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
};

// A control-plane backend on 127.0.0.1 or another local address (a free port, plain http or TLS
// with a self-signed certificate made at start), answering on its own threads. Scripts are per
// method and path:
//
//   FakeBackend backend;
//   backend.on("GET", "/api/v1/access/summary", FakeResponse::json(200, R"({"data":{}})"));
//   backend.on("POST", "/api/v1/guest/bootstrap", {FakeResponse::json(503, ""),
//                                                  FakeResponse::json(200, "{}")});
//   auto config = CorvaneApiConfig::fromSettings(
//       CorvaneApiConfig::addressText(backend.baseUrl()), "");  // http://127.0.0.1:PORT/api/v1
//   ... backend.requests("POST", "/api/v1/guest/bootstrap") ...
//
// A list of answers is given out in turn, its last answer repeating; anything unscripted is
// a 404 with {"detail":"Not found."}. Destroying the backend stops it and cuts every delay.
class FakeBackend {
 public:
  enum class Scheme { http, https };

  // `port` 0 takes a free one; `host` is the local address it listens on.
  explicit FakeBackend(Scheme scheme = Scheme::http, int port = 0, std::string host = "127.0.0.1");
  ~FakeBackend();
  FakeBackend(const FakeBackend &) = delete;
  FakeBackend &operator=(const FakeBackend &) = delete;

  int port() const;
  // scheme://HOST:PORT followed by the prefix.
  QUrl baseUrl(std::string_view prefix = "/api/v1") const;

  void on(std::string method, std::string path, FakeResponse response);
  void on(std::string method, std::string path, std::vector<FakeResponse> responses);
  void onRequest(std::string method, std::string path,
                 std::function<FakeResponse(const RecordedRequest &)> handler);

  // Off: requests are answered but not kept (a long-running server would keep every body,
  // passwords included). On by default.
  void setRecording(bool on);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  void clearRequests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::api::testing
