#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/manager_pipe/manager_frame.h"
#include "native/event.h"
#include "native/pipe_server.h"
#include "native/temporary_folder.h"

namespace corvane::plugin::testing {

// A tunnel service that answers each command from a script, for replies the
// real service cannot be brought to give here (OpenVPN sessions, odd texts).
// Records the commands in the order they arrived.
class ScriptedService {
 public:
  struct Reply {
    manager_pipe::ManagerReplyStatus status = manager_pipe::ManagerReplyStatus::Ok;
    std::string text;
  };

  ScriptedService();
  ~ScriptedService();

  // Later requests of the command get these replies in turn; the last one
  // repeats. Unscripted commands answer Ok with an empty text.
  void Script(manager_pipe::ManagerCommand command, std::vector<Reply> replies);
  void Answer(manager_pipe::ManagerCommand command, const std::string &text) {
    Script(command, {{manager_pipe::ManagerReplyStatus::Ok, text}});
  }
  std::vector<manager_pipe::ManagerCommand> Commands();
  // The payloads of the stop commands, in order.
  std::vector<std::string> StopPayloads();
  void ClearCommands();
  const std::string &PipePath() const { return path_; }

 private:
  void Run();

  native::TemporaryFolder folder_{"corvane-scripted"};
  std::string path_;
  std::unique_ptr<native::PipeListener> listener_;
  native::Event stop_;
  std::mutex mutex_;
  std::map<manager_pipe::ManagerCommand, std::deque<Reply>> script_;
  std::vector<manager_pipe::ManagerCommand> commands_;
  std::vector<std::string> stopPayloads_;
  std::thread thread_;
};

}  // namespace corvane::plugin::testing
