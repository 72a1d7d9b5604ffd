/*
 * Carries out one request to the tunnel service over a pipe: connect with retries, wait for the
 * greeting, send header and payload, read the reply header and its text. Each step reports failure
 * as false or null with a text in the caller's error string, and the first failure ends the
 * request. The ping and the readiness check are layers over that same request path. Because a
 * connection lives only inside one call, nothing has to be called beforehand and a failed request
 * leaves no half-read pipe behind for the next.
 */
#include "plugin/pipe_client/tunnel_service_client.h"

#include <algorithm>

#include "native/pipe.h"
#include "native/pipe_client.h"

namespace corvane::plugin {
namespace {

constexpr std::uint64_t kRetrySleepMillis = 25;

// A timeout gets the fixed no-answer text without the prefix, so callers see the same words
// whether the write or the read ran out of time.
std::string TransferErrorText(const char *prefix, native::ErrorCode code) {
  if (code == native::kPipeTimeoutError) return kServiceNoAnswerText;
  return prefix + FormatPluginWindowsError(code);
}

}  // namespace

std::string FormatPluginWindowsError(native::ErrorCode code) {
  if (code == 0) return "Unknown Windows error.";
  auto text = native::SystemErrorMessage(code);
  if (!text) return "Windows error " + std::to_string(code) + ".";
  // Each character is replaced singly, so a CR LF pair becomes two blanks and the length stays the
  // same.
  std::replace(text->begin(), text->end(), '\r', ' ');
  std::replace(text->begin(), text->end(), '\n', ' ');
  return *text;
}

// Call this directly after the failing call, since a later system call on the thread can overwrite
// the code.
std::string FormatLastWindowsError() {
  return FormatPluginWindowsError(native::LastErrorCode());
}

TunnelServiceClient::TunnelServiceClient(native::PipeConnector &connector, native::Clock &clock,
                                         std::string pipePath, std::uint32_t exchangeLimitMillis)
    : connector_(connector),
      clock_(clock),
      pipePath_(std::move(pipePath)),
      exchangeLimitMillis_(exchangeLimitMillis) {}

std::unique_ptr<native::PipeClientConnection> TunnelServiceClient::OpenTunnelServicePipe(
    std::uint32_t deadlineMillis, std::string &error) {
  // The sum is 64-bit, so adding the 32-bit deadline to the tick count does not wrap at 32 bits.
  const std::uint64_t end = clock_.TickMillis() + deadlineMillis;
  for (;;) {
    std::unique_ptr<native::PipeClientConnection> pipe;
    native::ErrorCode code = 0;
    const native::PipeOpenResult result = connector_.Open(pipePath_, pipe, code);
    if (result == native::PipeOpenResult::Opened) return pipe;
    // Failed is final and ends the loop at once; the other results are retried until the deadline.
    if (result == native::PipeOpenResult::Failed) {
      error = "Unable to reach the tunnel service: " + FormatPluginWindowsError(code);
      return nullptr;
    }
    // The deadline is tested after an attempt, so even a deadline of 0 tries once. With a start at
    // 1000 and a deadline of 250, an attempt that fails at 1240 still sleeps and tries again at
    // about 1265. The text reflects the last attempt only.
    if (clock_.TickMillis() >= end) {
      error = result == native::PipeOpenResult::Busy ? kServiceBusyText : kServiceUnavailableText;
      return nullptr;
    }
    clock_.SleepMillis(kRetrySleepMillis);
  }
}

bool TunnelServiceClient::WriteServicePipe(native::PipeClientConnection &pipe, const void *bytes,
                                           std::size_t count, std::string &error) {
  native::ErrorCode code = 0;
  if (pipe.WriteAll(bytes, count, code)) return true;
  error = TransferErrorText("Unable to write to the tunnel service: ", code);
  return false;
}

bool TunnelServiceClient::ReadServicePipe(native::PipeClientConnection &pipe, void *buffer,
                                          std::size_t count, std::string &error) {
  native::ErrorCode code = 0;
  if (pipe.ReadExact(buffer, count, code)) return true;
  error = TransferErrorText("Unable to read from the tunnel service: ", code);
  return false;
}

bool TunnelServiceClient::SendTunnelServiceRequest(manager_pipe::ManagerCommand command,
                                                   std::string_view payload, std::string *reply,
                                                   std::string &error,
                                                   std::uint32_t openDeadlineMillis,
                                                   bool *answered) {
  // Cleared before the first possible return, so every early failure leaves it false.
  if (answered != nullptr) *answered = false;
  // Tested before connecting, so an oversized payload never occupies the pipe.
  if (payload.size() > manager_pipe::kManagerMaxPayloadBytes) {
    error = "Tunnel service request exceeds the allowed size.";
    return false;
  }
  auto pipe = OpenTunnelServicePipe(openDeadlineMillis, error);
  if (!pipe) return false;
  // Set before the first read, so waiting for the greeting counts against the limit too; the time
  // spent opening does not.
  pipe->LimitTransfers(exchangeLimitMillis_);

  // The service greets a caller it has checked before it takes a request;
  // one it refuses gets the refusal in the greeting's place.
  manager_pipe::ManagerFrameHeader::Bytes replyBytes{};
  if (!ReadServicePipe(*pipe, replyBytes.data(), replyBytes.size(), error)) return false;
  auto replyHeader = manager_pipe::ManagerFrameHeader::Decode(replyBytes);
  // Without a greeting, the frame already read is itself the reply: nothing is sent, and the code
  // below handles it like an answer to a request. After a greeting, the same buffer and header are
  // reused for the real reply.
  if (replyHeader.IsGreeting()) {
    const manager_pipe::ManagerFrameHeader request{
        manager_pipe::kManagerFrameMagic, manager_pipe::kManagerFrameVersion,
        static_cast<std::uint32_t>(command), static_cast<std::uint32_t>(payload.size())};
    const auto header = request.Encode();
    if (!WriteServicePipe(*pipe, header.data(), header.size(), error)) return false;
    // An empty payload, as in a ping, is complete with its header, whose length is 0.
    if (!payload.empty() && !WriteServicePipe(*pipe, payload.data(), payload.size(), error)) {
      return false;
    }
    if (!ReadServicePipe(*pipe, replyBytes.data(), replyBytes.size(), error)) return false;
    replyHeader = manager_pipe::ManagerFrameHeader::Decode(replyBytes);
  }
  if (!replyHeader.IsValid()) {
    error = "Tunnel service returned an invalid response.";
    return false;
  }
  std::string text(replyHeader.length, '\0');
  if (!text.empty() && !ReadServicePipe(*pipe, text.data(), text.size(), error)) return false;
  pipe.reset();
  // Set before the status is judged, because a refusal is an answer as well.
  if (answered != nullptr) *answered = true;

  if (replyHeader.code != static_cast<std::uint32_t>(manager_pipe::ManagerReplyStatus::Ok)) {
    // The text is copied into error first, since the next line moves it away. A refusal therefore
    // reaches the caller in both error and reply.
    error = text.empty() ? "Tunnel service rejected the request." : text;
    if (reply != nullptr) *reply = std::move(text);
    return false;
  }
  if (reply != nullptr) *reply = std::move(text);
  return true;
}

bool TunnelServiceClient::PingTunnelService(std::string &error, std::uint32_t deadlineMillis) {
  std::string reply;
  // A successful request does not touch error, so it is emptied here. False with an empty error
  // then means that the service answered Ok with something other than "ready".
  error.clear();
  if (!SendTunnelServiceRequest(manager_pipe::ManagerCommand::Ping, "", &reply, error,
                                deadlineMillis)) {
    return false;
  }
  return reply == "ready";
}

bool TunnelServiceClient::EnsureTunnelServiceReady(std::string &error) {
  std::string pingError;
  if (PingTunnelService(pingError, kReadyPingOpenDeadlineMillis)) return true;
  // An empty text (wrong ping answer) and the plain unavailable text both become the repair
  // advice; others, such as the busy text, pass through unchanged. On success error is left as it
  // was.
  error =
      pingError.empty() || pingError == kServiceUnavailableText ? kServiceRepairText : pingError;
  return false;
}

TunnelServiceClient &DefaultTunnelServiceClient() {
  // The client keeps a reference to the connector, so the connector must be declared first:
  // function statics are destroyed in reverse order, which lets it outlive the client.
  static native::SystemPipeConnector connector;
  static TunnelServiceClient client(connector, native::DefaultClock(),
                                    native::PipePath(native::kTunnelManagerPipeName));
  return client;
}

}  // namespace corvane::plugin
