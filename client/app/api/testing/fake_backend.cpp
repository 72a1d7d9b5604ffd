/*
 * Runs an httplib server on a background thread and answers from scripts keyed by method and path.
 * The constructor binds the port, starts the thread and waits until it listens. Each request
 * passes through handle(), which copies it into a RecordedRequest, and answer(), which records it
 * and picks the response. One mutex guards the scripts, recordings and flags that the test and the
 * server threads share. The destructor raises stopping first, which ends the waits in pause(), and
 * then stops and joins the server.
 */
#include "client/app/api/testing/fake_backend.h"

#include "client/app/api/testing/self_signed_certificate.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::api::testing {
namespace {

// The four-iterator std::equal is false for different lengths, so a prefix does not match. The
// casts matter because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

FakeResponse FakeResponse::json(int status, std::string body) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

FakeResponse FakeResponse::text(int status, std::string body, std::string contentType) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  response.contentType = std::move(contentType);
  return response;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// Shows a header sent more than once, which header() would hide by returning the first value.
std::size_t RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto &h) {
    return equalsIgnoringCase(h.first, name);
  }));
}

struct FakeBackend::Impl {
  // Answers are shared, never copied per request: a catalogue of megabytes copied twice per
  // answer made the server, not the client, the slow side of every exchange.
  using Answer = std::shared_ptr<const FakeResponse>;

  // Holds either a list of answers or a handler. next counts the requests served from the list and
  // may run past its end; answer() clamps it.
  struct Script {
    std::vector<Answer> responses;
    std::size_t next = 0;
    std::function<FakeResponse(const RecordedRequest &)> handler;
  };

  Scheme scheme = Scheme::http;
  std::string host;
  SelfSignedCertificate certificate;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards the members declared below it. scheme, host and port are written only by the
  // constructor before the thread starts, so they are read without it.
  mutable std::mutex mutex;
  std::condition_variable stopCondition;
  bool stopping = false;
  bool recording = true;
  std::map<std::pair<std::string, std::string>, Script> scripts;
  std::vector<RecordedRequest> recorded;

  // False when the backend is being stopped.
  bool pause(std::chrono::milliseconds duration) {
    // wait_for returns the predicate's value, so true means stopping and is negated. The lock is
    // released during the wait, so other requests go on, and a pause begun after stopping is set
    // returns at once.
    std::unique_lock lock(mutex);
    return !stopCondition.wait_for(lock, duration, [this] { return stopping; });
  }

  Answer answer(const RecordedRequest &request) {
    std::function<FakeResponse(const RecordedRequest &)> handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the lookup, so requests that end in a 404 are kept too.
      if (recording) recorded.push_back(request);
      auto it = scripts.find({request.method, request.path});
      // HEAD falls back to the script for GET and advances the same list of answers; the recording
      // still says HEAD.
      if (it == scripts.end() && request.method == "HEAD") it = scripts.find({"GET", request.path});
      if (it == scripts.end()) {
        return std::make_shared<const FakeResponse>(
            FakeResponse::json(404, R"({"detail":"Not found."})"));
      }
      Script &script = it->second;
      if (!script.handler) {
        // With two answers next runs 0, 1, 2, 3 and the index 0, 1, 1, 1. The subtraction relies
        // on on() refusing an empty list, as size() - 1 would wrap around.
        const std::size_t index = std::min(script.next, script.responses.size() - 1);
        script.next++;
        return script.responses[index];
      }
      // Copied out so that it runs without the lock: a handler may then call on() or requests()
      // without deadlock, and a slow one does not hold up other requests.
      handler = script.handler;
    }
    return std::make_shared<const FakeResponse>(handler(request));
  }

  void handle(const httplib::Request &request, httplib::Response &response) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    for (const auto &[key, value] : request.params) record.query.emplace_back(key, value);
    for (const auto &[key, value] : request.headers) {
      // httplib adds these entries itself to describe the connection; the client did not send
      // them.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT") {
        continue;
      }
      record.headers.emplace_back(key, value);
    }
    record.body = request.body;
    record.remotePort = request.remote_port;
    record.remoteAddress = request.remote_addr;

    const Answer scripted = answer(record);
    // A false pause() means the backend is stopping, so the scripted answer is dropped for a bare
    // 503.
    if (scripted->delayBeforeHeaders.count() > 0 && !pause(scripted->delayBeforeHeaders)) {
      response.status = 503;
      return;
    }
    response.status = scripted->status;
    for (const auto &[key, value] : scripted->headers) response.set_header(key, value);
    // An empty body gets no content provider, so stallAfterHeaders has no effect on it.
    if (scripted->body.empty()) {
      if (!scripted->contentType.empty()) {
        response.set_header("Content-Type", scripted->contentType);
      }
      return;
    }
    // Written from the script's own bytes, as a server sends a document it holds ready.
    response.set_content_provider(
        scripted->body.size(), scripted->contentType.empty() ? "text/plain" : scripted->contentType,
        [this, scripted](size_t offset, size_t length, httplib::DataSink &sink) {
          // The provider can be called several times for one body; only the call at offset 0
          // stalls, and returning false breaks the transfer off. Capturing scripted keeps the
          // bytes alive even if on() replaces the script meanwhile.
          if (offset == 0 && scripted->stallAfterHeaders.count() > 0 &&
              !pause(scripted->stallAfterHeaders)) {
            return false;
          }
          return sink.write(scripted->body.data() + offset, length);
        });
  }
};

FakeBackend::FakeBackend(Scheme scheme, int port, std::string host)
    : impl_(std::make_unique<Impl>()) {
  impl_->scheme = scheme;
  impl_->host = std::move(host);
  if (scheme == Scheme::https) {
    impl_->certificate = SelfSignedCertificate::create();
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->certificate.certificate.get(),
                                                         impl_->certificate.key.get());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server &server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("the fake backend could not be set up");
  // Answers stay uncompressed, so a stalled body is held back exactly as scripted.
  server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
    // This happens before handle() copies the headers, so a recording never contains
    // Accept-Encoding, even when the client sent it.
    const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto handler = [this](const httplib::Request &request, httplib::Response &response) {
    impl_->handle(request, response);
  };
  // httplib routes HEAD requests to the GET handlers as well.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.set_keep_alive_timeout(2);
  if (port > 0) {
    // Without the library's default port sharing, a port another server holds is refused
    // instead of splitting its traffic.
    server.set_socket_options([](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // bind_to_port gives only true or false, while bind_to_any_port gives the port or a negative
    // value; mapping failure to -1 lets one check serve both.
    impl_->port = server.bind_to_port(impl_->host, port) ? port : -1;
  } else {
    impl_->port = server.bind_to_any_port(impl_->host);
  }
  // Thrown before the thread exists: unwinding past a joinable std::thread would terminate the
  // program.
  if (impl_->port <= 0) throw std::runtime_error("the fake backend could not bind " + impl_->host);
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// stopping is set under the lock so that a pause() about to wait cannot miss the notification. The
// join has to come before impl_ is destroyed, because running requests still use it.
FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopCondition.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeBackend::port() const {
  return impl_->port;
}

QUrl FakeBackend::baseUrl(std::string_view prefix) const {
  QUrl url;
  url.setScheme(impl_->scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"));
  url.setHost(QString::fromStdString(impl_->host));
  url.setPort(impl_->port);
  // The length is passed because a string_view need not end in a null character.
  url.setPath(QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size())));
  return url;
}

void FakeBackend::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path), std::vector<FakeResponse>{std::move(response)});
}

// Replaces any earlier script for the same method and path and starts again at the first answer.
void FakeBackend::on(std::string method, std::string path, std::vector<FakeResponse> responses) {
  if (responses.empty()) throw std::invalid_argument("a script needs at least one answer");
  std::lock_guard lock(impl_->mutex);
  std::vector<Impl::Answer> answers;
  answers.reserve(responses.size());
  for (FakeResponse &response : responses) {
    answers.push_back(std::make_shared<const FakeResponse>(std::move(response)));
  }
  impl_->scripts[{std::move(method), std::move(path)}] = Impl::Script{std::move(answers), 0, {}};
}

// The handler runs on server threads without the lock, possibly for several requests at once, so
// state it shares needs its own protection.
void FakeBackend::onRequest(std::string method, std::string path,
                            std::function<FakeResponse(const RecordedRequest &)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}] = Impl::Script{{}, 0, std::move(handler)};
}

// Turning it off keeps what was recorded so far; clearRequests() drops that.
void FakeBackend::setRecording(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
}

std::vector<RecordedRequest> FakeBackend::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeBackend::requests(std::string_view method,
                                                   std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest &request : impl_->recorded) {
    if (request.method == method && request.path == path) matching.push_back(request);
  }
  return matching;
}

void FakeBackend::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

}  // namespace corvane::api::testing
