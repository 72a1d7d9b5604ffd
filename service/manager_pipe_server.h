#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/manager_pipe/manager_frame.h"
#include "native/pipe_server.h"
#include "service/manager_dispatcher.h"
#include "service/service_runtime.h"

namespace corvane::service {

inline constexpr char kInvalidRequestText[] = "Invalid manager request.";
inline constexpr char kIncompleteRequestText[] = "Incomplete manager request.";

struct PipeServerOptions {
  std::string pipePath;
  // Folder of the service executable, holding the client registration.
  std::string serviceFolder;
  // Limit of reading a whole request, and of writing a whole reply and the
  // client taking it.
  std::uint32_t transferLimitMillis = 15000;
  // Connections served at once; more wait in the pipe's queue, and once that
  // is full new clients find the pipe busy.
  std::uint32_t maxConcurrentClients = 32;
  std::uint32_t createRetryMillis = 500;
};

// The tunnel manager's pipe server: one request and one reply per connection,
// each connection served on a thread of its own.
class ManagerPipeServer : public std::enable_shared_from_this<ManagerPipeServer> {
 public:
  static std::shared_ptr<ManagerPipeServer> Create(PipeServerOptions options,
                                                   std::shared_ptr<ServiceRuntime> runtime,
                                                   std::shared_ptr<ManagerDispatcher> dispatcher);

  // Creates the pipe and serves it on connection threads; returns when the
  // stop event is set and no thread accepts any more, or at once when the
  // pipe can never be created (an unsafe pipe folder, a path too long).
  void RunPipeServer();

  // Serves one connection and closes it.
  void ServePipeClient(std::unique_ptr<native::PipeConnection> pipe);

  using SteadyClock = std::chrono::steady_clock;

  // Caller check, one request, one reply. The end of the time the client has
  // to take its reply; none when there is nothing to wait for (a refusal).
  std::optional<SteadyClock::time_point> HandleManagerRequest(native::PipeConnection &pipe);

  // One reply frame, the text cut to the payload limit, written within limitMillis.
  bool WriteManagerReply(native::PipeConnection &pipe, manager_pipe::ManagerReplyStatus status,
                         std::string_view text, std::uint32_t limitMillis);

 private:
  // The connection threads take turns at accepting: the one that accepts a
  // client serves it, and another (started when none waits) accepts the
  // next. A new client is thus taken by a thread that is already running and
  // serves it at once. Up to kMaxWaitingThreads wait for their turn; one
  // that finds that many waiting ends.
  static constexpr std::size_t kMaxWaitingThreads = 4;
  bool StartPipeThread();
  void RunPipeThread();
  // The next client, counted in; none when stopping.
  std::unique_ptr<native::PipeConnection> AcceptPipeClient();

  static std::uint32_t MillisLeft(SteadyClock::time_point deadline);
  void Refuse(native::PipeConnection &pipe, const std::string &text);
  std::optional<SteadyClock::time_point> Reply(native::PipeConnection &pipe,
                                               manager_pipe::ManagerReplyStatus status,
                                               std::string_view text);

  ManagerPipeServer(PipeServerOptions options, std::shared_ptr<ServiceRuntime> runtime,
                    std::shared_ptr<ManagerDispatcher> dispatcher);

  PipeServerOptions options_;
  std::shared_ptr<ServiceRuntime> runtime_;
  std::shared_ptr<ManagerDispatcher> dispatcher_;

  std::mutex threadsMutex_;
  // A thread waits here for its turn at accepting.
  std::condition_variable turnFree_;
  // RunPipeServer waits here, once stopped, for the last turn to end.
  std::condition_variable acceptLoopDone_;
  // Used by the thread whose turn it is, while RunPipeServer holds it.
  native::PipeListener *listener_ = nullptr;
  bool accepting_ = false;
  std::size_t waitingThreads_ = 0;
  bool acceptLoopEnded_ = false;
};

}  // namespace corvane::service
