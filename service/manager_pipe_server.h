#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "native/manager_frame.h"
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
  // Limit of each wait while a request is read or a reply written, and of the
  // final wait for the client to take its reply.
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

  // Accept loop; returns when the stop event is set, or at once when the pipe
  // can never be created (an unsafe pipe folder, a path too long).
  void RunPipeServer();

  // Serves one connection and closes it.
  void ServePipeClient(std::unique_ptr<native::PipeConnection> pipe);

  // Caller check, one request, one reply.
  void HandleManagerRequest(native::PipeConnection &pipe);

  // One reply frame, the text cut to the payload limit.
  bool WriteManagerReply(native::PipeConnection &pipe, native::ManagerReplyStatus status,
                         std::string_view text);

 private:
  ManagerPipeServer(PipeServerOptions options, std::shared_ptr<ServiceRuntime> runtime,
                    std::shared_ptr<ManagerDispatcher> dispatcher);

  PipeServerOptions options_;
  std::shared_ptr<ServiceRuntime> runtime_;
  std::shared_ptr<ManagerDispatcher> dispatcher_;
};

}  // namespace corvane::service
