#include "service/manager_pipe_server.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "service/client_authorization.h"

namespace corvane::service {

using manager_pipe::ManagerFrameHeader;
using manager_pipe::ManagerReplyStatus;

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
    if (native::IsLastingPipeCreateError(error)) return;
    runtime_->stopEvent.WaitFor(options_.createRetryMillis);
  }
  listener_ = listener.get();

  while (!StartPipeThread()) {
    if (runtime_->stopEvent.WaitFor(50)) break;
  }
  // A second one waits for its turn, so even the first client finds the next
  // acceptor running.
  StartPipeThread();
  runtime_->stopEvent.Wait();
  {
    // Once nobody accepts, nobody will again: the listener can go.
    std::unique_lock lock(threadsMutex_);
    acceptLoopEnded_ = true;
    acceptLoopDone_.wait(lock, [this] { return !accepting_; });
  }
  turnFree_.notify_all();
  listener_ = nullptr;
}

bool ManagerPipeServer::StartPipeThread() {
  try {
    std::thread([self = shared_from_this()] { self->RunPipeThread(); }).detach();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

void ManagerPipeServer::RunPipeThread() {
  for (;;) {
    {
      std::unique_lock lock(threadsMutex_);
      if (waitingThreads_ >= kMaxWaitingThreads) return;
      ++waitingThreads_;
      turnFree_.wait(lock, [this] { return acceptLoopEnded_ || !accepting_; });
      --waitingThreads_;
      if (acceptLoopEnded_) return;
      accepting_ = true;
    }
    std::unique_ptr<native::PipeConnection> pipe = AcceptPipeClient();
    bool startSpare = false;
    {
      std::lock_guard lock(threadsMutex_);
      accepting_ = false;
      if (acceptLoopEnded_) acceptLoopDone_.notify_one();
      // While this thread serves, another takes the next client.
      startSpare = pipe && waitingThreads_ == 0;
    }
    if (startSpare && !StartPipeThread()) {
      // Nobody would accept while this one serves: the client is let go,
      // this thread takes the next.
      pipe.reset();
      runtime_->ClientFinished();
    }
    turnFree_.notify_one();
    if (!pipe) {
      if (runtime_->stopEvent.IsSet()) return;
      continue;
    }
    ServePipeClient(std::move(pipe));
  }
}

std::unique_ptr<native::PipeConnection> ManagerPipeServer::AcceptPipeClient() {
  for (;;) {
    if (!runtime_->WaitForClientSlot(options_.maxConcurrentClients)) return nullptr;
    std::unique_ptr<native::PipeConnection> pipe;
    native::ErrorCode error = 0;
    switch (listener_->Accept(runtime_->stopEvent, pipe, error)) {
      case native::AcceptResult::Stopped:
        return nullptr;
      case native::AcceptResult::Failed:
        // Out of descriptors or similar: give the system a moment, keep serving.
        if (runtime_->stopEvent.WaitFor(50)) return nullptr;
        continue;
      case native::AcceptResult::Connected:
        runtime_->ClientStarted();
        return pipe;
    }
  }
}

void ManagerPipeServer::ServePipeClient(std::unique_ptr<native::PipeConnection> pipe) {
  const auto deadline = HandleManagerRequest(*pipe);
  // A refused caller is not waited for: its refusal went out without waiting.
  if (deadline) pipe->Flush(MillisLeft(*deadline), &runtime_->stopEvent);
  pipe->Disconnect();
  pipe.reset();
  runtime_->ClientFinished();
}

bool ManagerPipeServer::WriteManagerReply(native::PipeConnection &pipe, ManagerReplyStatus status,
                                          std::string_view text, std::uint32_t limitMillis) {
  if (text.size() > manager_pipe::kManagerMaxPayloadBytes) {
    text = text.substr(0, manager_pipe::kManagerMaxPayloadBytes);
  }
  const ManagerFrameHeader header{
      manager_pipe::kManagerFrameMagic, manager_pipe::kManagerFrameVersion,
      static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(text.size())};
  // Header and text in one write, so a reply is never left half sent.
  std::string frame;
  frame.reserve(manager_pipe::kManagerFrameHeaderBytes + text.size());
  const auto bytes = header.Encode();
  frame.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  frame.append(text);
  return pipe.WriteExact(frame.data(), frame.size(), limitMillis, &runtime_->stopEvent);
}

std::uint32_t ManagerPipeServer::MillisLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

void ManagerPipeServer::Refuse(native::PipeConnection &pipe, const std::string &text) {
  // Written without waiting (a refusal always fits the pipe's buffer) and the
  // connection closed at once, so refused callers cost nothing lasting.
  WriteManagerReply(pipe, ManagerReplyStatus::Rejected, text, 0);
}

std::optional<ManagerPipeServer::SteadyClock::time_point> ManagerPipeServer::Reply(
    native::PipeConnection &pipe, ManagerReplyStatus status, std::string_view text) {
  // One limit for the whole reply: writing it and the client taking it.
  const auto deadline =
      SteadyClock::now() + std::chrono::milliseconds(options_.transferLimitMillis);
  if (!WriteManagerReply(pipe, status, text, options_.transferLimitMillis)) return std::nullopt;
  return deadline;
}

std::optional<ManagerPipeServer::SteadyClock::time_point> ManagerPipeServer::HandleManagerRequest(
    native::PipeConnection &pipe) {
  std::string refusal;
  std::string registered;
  if (!AuthorizePipeClient(pipe, options_.serviceFolder, registered, refusal)) {
    Refuse(pipe, refusal);
    return std::nullopt;
  }
  // Bytes already here were written before the check saw the registered
  // image: a program that wrote its request and then started the registered
  // one in its place. Only bytes written after the greeting count, and the
  // checked image, not code that ran before it, writes those.
  if (!pipe.NothingReceived()) {
    ReportClientAuthorizationFailure("request was written before the caller was checked", {}, {});
    Refuse(pipe, kCallerUnresolvedText);
    return std::nullopt;
  }
  if (!WriteManagerReply(pipe, ManagerReplyStatus::Ok, {}, 0)) return std::nullopt;
  // The request is served only when the process that was checked wrote it:
  // a connection handed to another program is refused.
  auto writtenByCaller = [&] {
    if (pipe.ReadFromClientOnly()) return true;
    ReportClientAuthorizationFailure("request was not written by the checked caller", {}, {});
    Refuse(pipe, kCallerUnresolvedText);
    return false;
  };

  // One limit for the whole request, so a writer that drips bytes cannot
  // hold its connection beyond it.
  const native::Event *stop = &runtime_->stopEvent;
  const auto deadline =
      SteadyClock::now() + std::chrono::milliseconds(options_.transferLimitMillis);
  ManagerFrameHeader::Bytes bytes{};
  const bool headerRead = pipe.ReadExact(bytes.data(), bytes.size(), MillisLeft(deadline), stop);
  if (!writtenByCaller()) return std::nullopt;
  if (!headerRead) return Reply(pipe, ManagerReplyStatus::Rejected, kInvalidRequestText);
  const ManagerFrameHeader header = ManagerFrameHeader::Decode(bytes);
  if (!header.IsValid()) return Reply(pipe, ManagerReplyStatus::Rejected, kInvalidRequestText);
  std::string payload(header.length, '\0');
  const bool payloadRead = header.length == 0 || pipe.ReadExact(payload.data(), payload.size(),
                                                                MillisLeft(deadline), stop);
  if (!writtenByCaller()) return std::nullopt;
  if (!payloadRead) return Reply(pipe, ManagerReplyStatus::Rejected, kIncompleteRequestText);
  // The image may have changed while the request came in; the one that
  // wrote it must still be the program registered when this connection came.
  if (!CheckPipeClientImage(pipe, registered, refusal)) {
    Refuse(pipe, refusal);
    return std::nullopt;
  }

  std::optional<std::lock_guard<std::mutex>> operationLock;
  if (ManagerDispatcher::IsSerialised(header.code)) {
    operationLock.emplace(dispatcher_->OperationMutex());
  }
  const ManagerReply reply = dispatcher_->Execute(header.code, payload);
  return Reply(pipe, reply.status, reply.text);
}

}  // namespace corvane::service
