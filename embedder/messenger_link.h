#pragma once

#include <memory>

#include "embedder/binary_messenger.h"
#include "embedder/task_runner.h"

namespace corvane::embedder {

// The two connected messengers of one engine. A message sent on one side is
// handed, as bytes, to the other side's handler on that side's task runner;
// the answer comes back, as bytes, on the sender's task runner.
class MessengerLink {
 public:
  MessengerLink(std::shared_ptr<TaskRunner> engineRunner, std::shared_ptr<TaskRunner> appRunner);
  ~MessengerLink();
  MessengerLink(const MessengerLink &) = delete;
  MessengerLink &operator=(const MessengerLink &) = delete;

  BinaryMessenger &engineMessenger();
  BinaryMessenger &appMessenger();

  // Removes every handler of the engine side; later messages to it are
  // answered empty.
  void clearEngineHandlers();

 private:
  class Endpoint;
  std::unique_ptr<Endpoint> engine_;
  std::unique_ptr<Endpoint> app_;
};

}  // namespace corvane::embedder
