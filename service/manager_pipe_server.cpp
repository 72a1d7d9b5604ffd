#include "service/manager_pipe_server.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "service/client_authorization.h"

namespace corvane::service {

using native::ManagerFrameHeader;
using native::ManagerReplyStatus;

std::shared_ptr<ManagerPipeServer> ManagerPipeServer::Create(
    PipeServerOptions options, std::shared_ptr<ServiceRuntime> runtime,
    std::shared_ptr<ManagerDispatcher> dispatcher) {
  return std::shared_ptr<ManagerPipeServer>(
      new ManagerPipeServer(std::move(options), std::move(runtime), std::move(dispatcher)));
}

ManagerPipeServer::ManagerPipeServer(PipeServerOptions options,
                                     std::shared_ptr<ServiceRuntime> runtime,
                                     std::shared_ptr<ManagerDispatcher> dispatcher)
    : options_(std::move(options)),
      runtime_(std::move(runtime)),
      dispatcher_(std::move(dispatcher)) {}

void ManagerPipeServer::RunPipeServer() {
  std::unique_ptr<native::PipeListener> listener;
  while (!listener) {
    if (runtime_->stopEvent.IsSet()) return;
    native::ErrorCode error = 0;
    listener = native::CreatePipeListener(options_.pipePath, error);
    if (listener) break;
    if (error == EPERM || error == ENAMETOOLONG) return;
    runtime_->stopEvent.WaitFor(options_.createRetryMillis);
  }

  for (;;) {
    if (!runtime_->WaitForClientSlot(options_.maxConcurrentClients)) return;
    std::unique_ptr<native::PipeConnection> pipe;
    native::ErrorCode error = 0;
    switch (listener->Accept(runtime_->stopEvent, pipe, error)) {
      case native::AcceptResult::Stopped:
        return;
      case native::AcceptResult::Failed:
        // Out of descriptors or similar: give the system a moment, keep serving.
        runtime_->stopEvent.WaitFor(50);
        continue;
      case native::AcceptResult::Connected:
        break;
    }
    runtime_->ClientStarted();
    try {
      std::thread([self = shared_from_this(), connection = std::move(pipe)]() mutable {
        self->ServePipeClient(std::move(connection));
      }).detach();
    } catch (const std::system_error &) {
      // The connection was moved into the failed thread object and is closed.
      runtime_->ClientFinished();
    }
  }
}

void ManagerPipeServer::ServePipeClient(std::unique_ptr<native::PipeConnection> pipe) {
  HandleManagerRequest(*pipe);
  pipe->Flush(options_.transferLimitMillis, &runtime_->stopEvent);
  pipe->Disconnect();
  pipe.reset();
  runtime_->ClientFinished();
}

bool ManagerPipeServer::WriteManagerReply(native::PipeConnection &pipe, ManagerReplyStatus status,
                                          std::string_view text) {
  if (text.size() > native::kManagerMaxPayloadBytes) {
    text = text.substr(0, native::kManagerMaxPayloadBytes);
  }
  const ManagerFrameHeader header{native::kManagerFrameMagic, native::kManagerFrameVersion,
                                  static_cast<std::uint32_t>(status),
                                  static_cast<std::uint32_t>(text.size())};
  // Header and text in one write, so a reply is never left half sent.
  std::string frame;
  frame.reserve(native::kManagerFrameHeaderBytes + text.size());
  const auto bytes = header.Encode();
  frame.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  frame.append(text);
  return pipe.WriteExact(frame.data(), frame.size(), options_.transferLimitMillis,
                         &runtime_->stopEvent);
}

void ManagerPipeServer::HandleManagerRequest(native::PipeConnection &pipe) {
  std::string refusal;
  if (!AuthorizePipeClient(pipe, options_.serviceFolder, refusal)) {
    WriteManagerReply(pipe, ManagerReplyStatus::Rejected, refusal);
    return;
  }

  const native::Event *stop = &runtime_->stopEvent;
  ManagerFrameHeader::Bytes bytes{};
  if (!pipe.ReadExact(bytes.data(), bytes.size(), options_.transferLimitMillis, stop)) {
    WriteManagerReply(pipe, ManagerReplyStatus::Rejected, kInvalidRequestText);
    return;
  }
  const ManagerFrameHeader header = ManagerFrameHeader::Decode(bytes);
  if (!header.IsValid()) {
    WriteManagerReply(pipe, ManagerReplyStatus::Rejected, kInvalidRequestText);
    return;
  }
  std::string payload(header.length, '\0');
  if (header.length > 0 &&
      !pipe.ReadExact(payload.data(), payload.size(), options_.transferLimitMillis, stop)) {
    WriteManagerReply(pipe, ManagerReplyStatus::Rejected, kIncompleteRequestText);
    return;
  }

  std::optional<std::lock_guard<std::mutex>> operationLock;
  if (ManagerDispatcher::IsSerialised(header.code)) {
    operationLock.emplace(dispatcher_->OperationMutex());
  }
  const ManagerReply reply = dispatcher_->Execute(header.code, payload);
  WriteManagerReply(pipe, reply.status, reply.text);
}

}  // namespace corvane::service
