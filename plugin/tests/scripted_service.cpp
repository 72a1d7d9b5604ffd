/*
 * Plays the tunnel service's end of the pipe on a thread of its own. A connection carries one
 * exchange: greeting out, request header and payload in, reply header and text out. The test
 * thread sets the script and reads the records under the mutex that the serving thread takes for
 * each request.
 */
#include "plugin/tests/scripted_service.h"

namespace corvane::plugin::testing {

using manager_pipe::ManagerFrameHeader;

ScriptedService::ScriptedService() : path_(folder_.Child("pipe/CorvaneVPN.TunnelManager.v1")) {
  native::ErrorCode error = 0;
  listener_ = native::CreatePipeListener(path_, error);
  // Started after `listener_` is set, since Run reads it without the lock; if no listener could be
  // made, Run returns at once.
  thread_ = std::thread([this] { Run(); });
}

ScriptedService::~ScriptedService() {
  // Must come before the join, as it is what ends a wait in Accept.
  stop_.Set();
  thread_.join();
}

void ScriptedService::Script(manager_pipe::ManagerCommand command, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Replaces replies left from an earlier script; an empty list brings back the default answer.
  script_[command] = std::deque<Reply>(replies.begin(), replies.end());
}

std::vector<manager_pipe::ManagerCommand> ScriptedService::Commands() {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::string> ScriptedService::StopPayloads() {
  std::lock_guard lock(mutex_);
  return stopPayloads_;
}

void ScriptedService::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
  stopPayloads_.clear();
}

void ScriptedService::Run() {
  if (!listener_) return;
  for (;;) {
    std::unique_ptr<native::PipeConnection> connection;
    native::ErrorCode error = 0;
    if (listener_->Accept(stop_, connection, error) != native::AcceptResult::Connected) return;
    const auto greeting = ManagerFrameHeader::Greeting().Encode();
    // A client that leaves or stalls costs only its own connection, as the loop goes back to
    // accepting.
    if (!connection->WriteExact(greeting.data(), greeting.size(), 2000, &stop_)) continue;
    ManagerFrameHeader::Bytes bytes{};
    if (!connection->ReadExact(bytes.data(), bytes.size(), 2000, &stop_)) continue;
    const ManagerFrameHeader request = ManagerFrameHeader::Decode(bytes);
    std::string payload(request.length, '\0');
    if (request.length > 0 &&
        !connection->ReadExact(payload.data(), payload.size(), 2000, &stop_)) {
      continue;
    }
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      const auto command = static_cast<manager_pipe::ManagerCommand>(request.code);
      // Recorded before the reply is sent, so a caller that has its answer finds the command in
      // Commands().
      commands_.push_back(command);
      using manager_pipe::ManagerCommand;
      if (command == ManagerCommand::WireGuardStop || command == ManagerCommand::OpenVpnStop ||
          command == ManagerCommand::SingBoxStop || command == ManagerCommand::XrayStop) {
        stopPayloads_.push_back(payload);
      }
      auto found = script_.find(command);
      if (found != script_.end() && !found->second.empty()) {
        reply = found->second.front();
        // With replies A and B, three requests get A, B, B.
        if (found->second.size() > 1) found->second.pop_front();
      }
    }
    ManagerFrameHeader header;
    header.code = static_cast<std::uint32_t>(reply.status);
    header.length = static_cast<std::uint32_t>(reply.text.size());
    const auto answer = header.Encode();
    connection->WriteExact(answer.data(), answer.size(), 2000, &stop_);
    if (!reply.text.empty())
      connection->WriteExact(reply.text.data(), reply.text.size(), 2000, &stop_);
    // The connection is destroyed at the end of this round, so the reply is pushed through first.
    connection->Flush(2000, &stop_);
  }
}

}  // namespace corvane::plugin::testing
